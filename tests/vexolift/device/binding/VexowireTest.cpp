// The binding class: slots filled from the real library and from stand-ins, and the missing-library throw.
#include "device/Vexowire.h"

#include "ScriptedResponder.h"
#include "device/Version.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace testing_support;

namespace {

// Constructs a binding only to see what its constructor throws: the Vexowire_RETURN it threw, 1
// for any other exception, 0 when construction succeeds.
Vexowire_RETURN thrownBy(const std::string& fileName) {
    try {
        Vexowire binding(fileName);
    } catch (Vexowire_RETURN code) {
        return code;
    } catch (...) {
        return 1;
    }
    return 0;
}

// An absent file, an empty name and a name without an ending all end in the same code.
TEST(VexowireBinding, UnloadableLibraryThrowsMinus201) {
    EXPECT_EQ(thrownBy("VexowireTestAbsent.dll"), Vexowire_ERROR_LIBRARY_NOT_LOADED);
    EXPECT_EQ(thrownBy(""), Vexowire_ERROR_LIBRARY_NOT_LOADED);
    EXPECT_EQ(thrownBy("VexowireTestAbsent"), Vexowire_ERROR_LIBRARY_NOT_LOADED);
}

// Capturing starts before the failing constructor; the message must begin with the file name as
// given and be exactly one line.
TEST(VexowireBinding, UnloadableLibraryIsExplainedOnStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(thrownBy("VexowireTestAbsent.dll"), Vexowire_ERROR_LIBRARY_NOT_LOADED);
    const std::string missing = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing.rfind("transport library VexowireTestAbsent.dll: cannot load ", 0), 0u) << missing;
    EXPECT_TRUE(missing.ends_with("\n")) << missing;
    EXPECT_EQ(missing.find('\n'), missing.size() - 1) << "one line: " << missing;

    ::testing::internal::CaptureStderr();
    // A library that loads but lacks a needed entry point gets its own message, with "lacks one
    // of" after the file name.
    EXPECT_EQ(thrownBy("VexowireTestNoTransportEx.dll"), Vexowire_ERROR_LIBRARY_NOT_LOADED);
    const std::string lacking = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(lacking.find("VexowireTestNoTransportEx.dll: lacks one of"), std::string::npos) << lacking;
}

TEST(VexowireBinding, LibraryWithoutAnEntryPointTheSessionCallsCountsAsMissing) {
    EXPECT_EQ(thrownBy("VexowireTestNoTransportEx.dll"), Vexowire_ERROR_LIBRARY_NOT_LOADED);
}

// The kind 1 fixture exports only underscore names; each slot's call returns its slot number, so a
// mis-bound slot shows as a wrong value.
TEST(VexowireBinding, UnderscoreNamesAreBoundInSlotOrder) {
    Vexowire w("VexowireTestUnderscore.dll");
    EXPECT_EQ(w.isVersionCompliant(nullptr, nullptr), 1);
    EXPECT_EQ(w.openCamera(nullptr, 0, 0), 2);
    EXPECT_EQ(w.closeCamera(nullptr), 3);
    EXPECT_EQ(w.GVCPTransport(nullptr, 0, 0, nullptr, 0, nullptr), 4);
    EXPECT_EQ(w.GVCPTransportEx(nullptr, 0, 0, nullptr, 0, nullptr, 0, 0), 5);
    EXPECT_EQ(w.addStream(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr), 6);
    EXPECT_EQ(w.addStreamFromIP(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr), 7);
    EXPECT_EQ(w.addMulticastStream(nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), 8);
    EXPECT_EQ(w.addMulticastStreamFromIP(nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr), 9);
    EXPECT_EQ(w.setMulticastMembership(nullptr, 0, 0), 10);
    EXPECT_EQ(w.enableStream(nullptr, 0), 11);
    EXPECT_EQ(w.signalCameraConnectionLost(nullptr), 12);
    EXPECT_EQ(w.signalMulticastMessage(nullptr, 0, 0, 0, 0), 13);
    EXPECT_EQ(w.getBufferData(nullptr, 0, nullptr), 14);
    EXPECT_EQ(w.closeStream(nullptr), 15);
    EXPECT_EQ(w.closeMulticastStream(nullptr, 0), 16);
    EXPECT_EQ(w.registerMessageCallback(nullptr, nullptr, nullptr, nullptr, nullptr), 17);
    EXPECT_STREQ(w.getErrorMessage(0), "slot 18");
}

// Kind 2: openCamera answers 2, not its twin's -2, and the slots the library does not export stay
// null while construction still succeeds.
TEST(VexowireBinding, PlainNameWinsAndMissingExportsStayEmpty) {
    Vexowire w("VexowireTestNeededOnly.dll");
    EXPECT_EQ(w.openCamera(nullptr, 0, 0), 2);
    EXPECT_EQ(w.GVCPTransportEx(nullptr, 0, 0, nullptr, 0, nullptr, 0, 0), 5);
    EXPECT_EQ(w.GVCPTransport, nullptr);
    EXPECT_EQ(w.addStream, nullptr);
    EXPECT_EQ(w.getErrorMessage, nullptr);
}

// The session's use of the real library: both file names, version check, one register read.
class RealLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(RealLibrary, SessionCallsReachTheCamera) {
    // The responder acknowledges every command with the payload bytes 00 00 00 30, the value the
    // read below must return.
    ScriptedResponder camera([](const Bytes& c, ScriptedResponder::Turn& t) {
        t.reply(acknowledgeOf(c, {0x00, 0x00, 0x00, 0x30}));
    });
    ASSERT_TRUE(camera.isRunning());
    Vexowire w(GetParam());
    ASSERT_NE(w.GVCPTransport, nullptr);
    ASSERT_NE(w.registerMessageCallback, nullptr);
    ASSERT_NE(w.getErrorMessage, nullptr);
    EXPECT_STREQ(w.getErrorMessage(0), "NULL");

    const Vexowire_VERSION program{kProgramVersion[0], kProgramVersion[1], kProgramVersion[2], kProgramVersion[3]};
    Vexowire_VERSION library{};
    // The check is expected to report a version mismatch and still fill in the library's own
    // version, build number 151.
    EXPECT_EQ(w.isVersionCompliant(&library, &program), Vexowire_ERROR_VERSION);
    EXPECT_EQ(library.buildNumber, 151);

    VexowireCamera* handle = nullptr;
    // The camera is opened on the loopback address at the responder's port.
    ASSERT_EQ(w.openCamera(&handle, kLoopback, camera.port()), Vexowire_OK);
    const std::array<uint8_t, 4> address{0x00, 0x00, 0x0A, 0x04};
    std::array<uint8_t, 4> value{};
    // Command 0x0080 carries the register address 0x00000A04 as four big-endian bytes; the
    // four-byte value buffer receives the responder's payload.
    EXPECT_EQ(w.GVCPTransportEx(handle, 0x0080, 4, address.data(), 4, value.data(), 3, 200), Vexowire_OK);
    EXPECT_EQ(value, (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x30}));
    EXPECT_EQ(w.closeCamera(handle), Vexowire_OK);
}

// Each test name is the first eight characters of its file name: "VexowireWinsock.dll" gives
// "Vexowire" and "OstrawireWinsock.dll" gives "Ostrawir".
INSTANTIATE_TEST_SUITE_P(FileNames, RealLibrary, ::testing::Values("VexowireWinsock.dll", "OstrawireWinsock.dll"),
                         [](const auto& info) { return std::string(info.param).substr(0, 8); });

TEST(VexowireBinding, BindingsOverlapAndUnloadIndependently) {
    // Held by a unique_ptr so that it can be destroyed while the second binding still lives.
    auto first = std::make_unique<Vexowire>("VexowireWinsock.dll");
    Vexowire second("VexowireWinsock.dll");
    // Destroying the first binding must not unload the library under the second: the call still
    // reaches the library and returns Vexowire_ERROR_TIMEOUT_NOT_SET for these arguments.
    first.reset();
    EXPECT_EQ(second.GVCPTransportEx(nullptr, 0x80, 0, nullptr, 4, nullptr, 1, 1), Vexowire_ERROR_TIMEOUT_NOT_SET);
}

}  // namespace
