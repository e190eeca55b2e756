// The library's interface apart from exchanges: version check, use counter, message callback, fixed answers.
#include "VexowireWinsock/VexowireWinsock.h"

#include "VexowireWinsock/control/Camera.h"
#include "VexowireWinsock/control/SocketLayerUse.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// One caller version and the result isVersionCompliant must give for it.
struct VersionCase {
    Vexowire_VERSION caller;
    Vexowire_RETURN expected;
};

// The accepted cases all have major 1, minor 5 and a build of at most 151, whatever the third
// number; build 152 and any other major or minor are refused.
const VersionCase kVersions[] = {
    {{1, 5, 0, 151}, Vexowire_OK},       {{1, 5, 9, 151}, Vexowire_OK},
    {{1, 5, 255, 0}, Vexowire_OK},       {{1, 5, 0, 152}, Vexowire_ERROR_VERSION},
    {{1, 5, 0, 255}, Vexowire_ERROR_VERSION}, {{1, 4, 19, 43}, Vexowire_ERROR_VERSION},
    {{1, 6, 0, 1}, Vexowire_ERROR_VERSION},   {{2, 5, 0, 151}, Vexowire_ERROR_VERSION},
    {{0, 5, 0, 151}, Vexowire_ERROR_VERSION},
};

TEST(VersionCheck, AcceptsOnlyOnePointFiveUpToBuild151AndAlwaysTellsItsOwn) {
    for (const VersionCase& v : kVersions) {
        SCOPED_TRACE(::testing::Message() << int(v.caller.majorVersion) << '.' << int(v.caller.minorVersion) << '.'
                                          << int(v.caller.thirdNumber) << '.' << int(v.caller.buildNumber));
        // Filled with 0xEE so the checks below show every field written, also when the caller is
        // refused.
        Vexowire_VERSION library{0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(isVersionCompliant(&library, &v.caller), v.expected);
        EXPECT_EQ(library.majorVersion, 1);
        EXPECT_EQ(library.minorVersion, 5);
        EXPECT_EQ(library.thirdNumber, 0);
        EXPECT_EQ(library.buildNumber, 151);
    }
}

TEST(VersionCheck, RecordReadAsLittleEndianWord) {
    Vexowire_VERSION library{};
    isVersionCompliant(&library, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&library);
    const uint32_t word = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
    EXPECT_EQ(sizeof library, 4u);
    EXPECT_EQ(word, 0x97000501u);
    EXPECT_EQ(isVersionCompliant(nullptr, nullptr), Vexowire_ERROR_VERSION);
}

// The header's macros are what the library reports; the combined number orders versions and the text
// spells the record.
TEST(VersionCheck, HeaderMacrosAreTheRecordTheLibraryReports) {
    Vexowire_VERSION library{};
    isVersionCompliant(&library, nullptr);
    EXPECT_EQ(library.majorVersion, VEXOWIRE_VERSION_MAJOR);
    EXPECT_EQ(library.minorVersion, VEXOWIRE_VERSION_MINOR);
    EXPECT_EQ(library.thirdNumber, VEXOWIRE_VERSION_PATCH);
    EXPECT_EQ(library.buildNumber, VEXOWIRE_VERSION_BUILD);
    // The combined number puts major in the top byte and build in the bottom, the reverse of the
    // record's little-endian word, so a plain comparison orders versions.
    EXPECT_EQ(VEXOWIRE_VERSION_NUMBER, 0x01050097u);
    EXPECT_STREQ(VEXOWIRE_VERSION_STRING, "1.5.0.151");
    // Minor 5 outranks any third or build under minor 4, and third 1 outranks any build under
    // third 0.
    static_assert(VEXOWIRE_MAKE_VERSION(1, 5, 0, 151) > VEXOWIRE_MAKE_VERSION(1, 4, 255, 255));
    static_assert(VEXOWIRE_MAKE_VERSION(1, 5, 1, 0) > VEXOWIRE_MAKE_VERSION(1, 5, 0, 255));
#if VEXOWIRE_VERSION_NUMBER < VEXOWIRE_MAKE_VERSION(1, 5, 0, 0)
    ADD_FAILURE() << "the combined number does not work in #if";
#endif
}

TEST(VersionCheck, JudgesTheCallerBeforeAnsweringIntoTheSameRecord) {
    Vexowire_VERSION record{1, 4, 19, 43};
    EXPECT_EQ(isVersionCompliant(&record, &record), Vexowire_ERROR_VERSION);
    EXPECT_EQ(record.minorVersion, 5);
}

// Watches the socket layer through the counter behind openCamera and closeCamera.
class UseCounter : public ::testing::Test {
protected:
    // The fakes below are captureless lambdas, so they count through static members.
    static inline int starts = 0;
    static inline int stops = 0;
    static inline bool startWorks = true;
    void SetUp() override {
        starts = stops = 0;
        startWorks = true;
        // Each test must leave the counter at 0; one that drives it below zero brings it back
        // before ending.
        ASSERT_EQ(vexowire::socketLayerUse().count(), 0);
        // The comma operator counts the start and then returns startWorks, so a test can make the
        // layer fail to start.
        vexowire::socketLayerUse().replaceLayer([] { return ++starts, startWorks; }, [] { ++stops; });
    }
    void TearDown() override {
        // Puts the real platform functions back for the tests outside this fixture.
        vexowire::socketLayerUse().replaceLayer(&platform::startSocketLayer, &platform::stopSocketLayer);
    }
};

// Two handles to the same endpoint are distinct; only the first open starts the layer and only the
// last close stops it.
TEST_F(UseCounter, FirstOpenStartsAndLastCloseStops) {
    VexowireCamera* a = nullptr;
    VexowireCamera* b = nullptr;
    ASSERT_EQ(openCamera(&a, 0x7F000001, 3956), Vexowire_OK);
    ASSERT_EQ(openCamera(&b, 0x7F000001, 3956), Vexowire_OK);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 2);
    EXPECT_EQ(closeCamera(a), Vexowire_OK);
    EXPECT_EQ(stops, 0) << "one camera is still open";
    EXPECT_EQ(closeCamera(b), Vexowire_OK);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 0);
}

// Trace: the open makes 1; each null close subtracts one, giving 0 (a stop) and then -1; the open
// at -1 starts again and makes 0; two closes give -2; two more opens give back 0.
TEST_F(UseCounter, NullCloseCountsAndCanDriveTheCounterBelowZero) {
    VexowireCamera* a = nullptr;
    ASSERT_EQ(openCamera(&a, 0x7F000001, 3956), Vexowire_OK);
    EXPECT_EQ(closeCamera(nullptr), Vexowire_OK);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(closeCamera(nullptr), Vexowire_OK);
    EXPECT_EQ(vexowire::socketLayerUse().count(), -1);
    // At 0 or below the next open starts the layer again.
    VexowireCamera* b = nullptr;
    ASSERT_EQ(openCamera(&b, 0x7F000001, 3956), Vexowire_OK);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 0);
    closeCamera(b);
    closeCamera(a);
    EXPECT_EQ(vexowire::socketLayerUse().count(), -2);
    // Put the counter back for the tests that follow.
    VexowireCamera* c = nullptr;
    VexowireCamera* d = nullptr;
    openCamera(&c, 0x7F000001, 3956);
    openCamera(&d, 0x7F000001, 3956);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 0);
    // Deleted without closeCamera so the counter stays at 0 for the next SetUp.
    delete c;
    delete d;
}

TEST_F(UseCounter, FailedStartOpensNothing) {
    startWorks = false;
    // The sentinel is only compared: a failed open must leave the out-pointer as it was.
    VexowireCamera* sentinel = reinterpret_cast<VexowireCamera*>(0x1234);
    VexowireCamera* camera = sentinel;
    EXPECT_EQ(openCamera(&camera, 0x7F000001, 3956), Vexowire_ERROR_SOCKET_LAYER);
    EXPECT_EQ(camera, sentinel);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 0);
    // A null out-pointer fails as no memory, and the counter is not touched.
    EXPECT_EQ(openCamera(nullptr, 0x7F000001, 3956), Vexowire_ERROR_NO_MEMORY);
    EXPECT_EQ(vexowire::socketLayerUse().count(), 0);
}

TEST_F(UseCounter, HandleThatCannotBeMadeUndoesTheStart) {
    // A separate counter, so the global one stays untouched. When the open that started the layer
    // cannot make its handle, the layer is stopped again; when another handle already holds the
    // layer, a failed handle leaves it up.
    vexowire::SocketLayerUse use([] { return ++starts, true; }, [] { ++stops; });
    using Result = vexowire::SocketLayerUse::OpenResult;
    EXPECT_EQ(use.open([]() -> bool { throw std::bad_alloc(); }), Result::HandleFailed);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(use.open([] { return true; }), Result::Opened);
    EXPECT_EQ(use.open([] { return false; }), Result::HandleFailed);
    EXPECT_EQ(stops, 1) << "the layer stays up for the handle that is open";
    EXPECT_EQ(use.count(), 1);
}

TEST(OpenCamera, HandleStartsAtIdOneWithTheGivenEndpoint) {
    VexowireCamera* camera = nullptr;
    // Port 0x10F74 keeps its low 16 bits, 0x0F74 = 3956; the address is stored as given and the
    // first request id is 1.
    ASSERT_EQ(openCamera(&camera, 0x0A4D0102, 0x10F74), Vexowire_OK);
    EXPECT_EQ(camera->requestId, 1);
    EXPECT_EQ(camera->device.address, 0x0A4D0102u);
    EXPECT_EQ(camera->device.port, 3956);
    EXPECT_TRUE(camera->socket.isValid());
    EXPECT_EQ(camera->socket.localEndpoint().port, 0) << "the socket is not bound before its first send";
    closeCamera(camera);
}

// The callback gets each text together with the context; a second registration with no callback
// adds nothing.
TEST(MessageCallback, TellsFiveTextsOnceInOrder) {
    struct Log {
        std::vector<std::string> texts;
        int otherContext = 0;
    } log;
    auto callback = [](const char* text, void* context) { static_cast<Log*>(context)->texts.emplace_back(text); };
    EXPECT_EQ(registerMessageCallback(nullptr, nullptr, nullptr, callback, &log), Vexowire_OK);
    const std::string hyphens(77, '-');
    EXPECT_EQ(log.texts, (std::vector<std::string>{hyphens, " Logging messages from VexowireWinsock.dll", hyphens,
                                                   " This DLL does not support log messaages.",
                                                   " Please use the FilterDriver!"}));
    EXPECT_EQ(registerMessageCallback(&log, &log, &log, nullptr, &log), Vexowire_OK);
    EXPECT_EQ(log.texts.size(), 5u);
}

TEST(FixedAnswers, ErrorTextAndFilterDriver) {
    // The error text is the same fixed string for both codes tried, 0 included.
    EXPECT_STREQ(getErrorMessage(Vexowire_ERROR_NO_ACKNOWLEDGE), "NULL");
    EXPECT_STREQ(getErrorMessage(0), "NULL");
    EXPECT_EQ(installFilterDriver(), Vexowire_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(uninstallFilterDriver(), Vexowire_ERROR_NOT_SUPPORTED);
}

}  // namespace
