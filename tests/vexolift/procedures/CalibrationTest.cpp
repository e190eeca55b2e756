// Calibration files against a camera reduced to its registers and memory: the file's layout, the order
// of reads and writes, and what is refused. Runs in a private network namespace (the camera listens on
// 127.0.0.1:3956).
#include "procedures/Calibration.h"

#include "RegisterCamera.h"
#include "device/CameraContainer.h"
#include "procedures/Surroundings.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Sessions bind the library under the name the program uses.
Surroundings& network() {
    static CameraContainer list;
    static NetworkSurroundings around(list, "VexowireWinsock.dll");
    return around;
}

namespace fs = std::filesystem;
using testsupport::RegisterCamera;
using Access = RegisterCamera::Access;
using Bytes = std::vector<uint8_t>;

constexpr const char* kMac = "003053000001";
constexpr const char* kFile = "vx-1_1234.conf";

uint32_t calibrationRegister(int entry) { return kCalibrationTable + 4 * static_cast<uint32_t>(entry); }

struct CalibrationTest : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("VEXO_PRIVATE_NETWORK")) GTEST_SKIP() << "runs only through in-private-network.sh";
        ASSERT_TRUE(device.listening());
        folder = fs::path(::testing::TempDir()) / ("calibration-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = fs::current_path();
        fs::current_path(folder);
        // Every value tells where it came from.
        for (const CalibrationField& field : kCalibrationSaveOrder) {
            if (field.size == 4) {
                device.setRegister(field.address, 0x11000000u + field.address);
            } else {
                Bytes block(field.size);
                for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(field.address + i);
                device.setMemory(field.address, block);
            }
        }
        for (int entry = 0; entry < kCalibrationEntries; ++entry)
            device.setRegister(calibrationRegister(entry), 0xC0000000u + static_cast<uint32_t>(entry));
    }
    void TearDown() override {
        if (!previous.empty()) fs::current_path(previous);
        if (!folder.empty()) fs::remove_all(folder);
    }
    static Bytes fileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    RegisterCamera device{kMac};
    Camera camera{testsupport::discoveryAck("VX-1", kMac, testsupport::kLoopback), testsupport::kLoopback, 0xFF000000};
    fs::path folder, previous;
};

TEST_F(CalibrationTest, SaveLaysOutEveryValueInItsPlaceAndReadsInOrder) {
    device.fail(calibrationRegister(5));
    ASSERT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::Saved);
    const Bytes file = fileBytes(kFile);
    ASSERT_EQ(file.size(), 784u);

    std::vector<Access> reads;
    for (const CalibrationField& field : kCalibrationSaveOrder) {
        if (field.size == 4) {
            EXPECT_EQ(byteorder::loadLE32(file, field.offset), 0x11000000u + field.address) << std::hex << field.address;
            reads.push_back({Access::ReadReg, field.address, 0, {}});
        } else {
            EXPECT_EQ(Bytes(file.begin() + field.offset, file.begin() + field.offset + field.size),
                      device.getMemory(field.address, field.size)) << std::hex << field.address;
            reads.push_back({Access::ReadMem, field.address, 0, Bytes(field.size, 0)});
        }
    }
    for (int entry = 0; entry < kCalibrationEntries; ++entry) {
        const size_t at = 272 + 8 * static_cast<size_t>(entry);
        if (entry == 5) {
            EXPECT_NE(byteorder::loadLE32(file, at), 0u) << "a failed read is marked";
        } else {
            EXPECT_EQ(byteorder::loadLE32(file, at), 0u);
            EXPECT_EQ(byteorder::loadLE32(file, at + 4), 0xC0000000u + static_cast<uint32_t>(entry));
        }
        reads.push_back({Access::ReadReg, calibrationRegister(entry), 0, {}});
    }
    // Written out by hand: register 0xA410 first, least significant byte first; 0xA800's value at 276.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x10, 0xA4, 0x00, 0x11}));
    EXPECT_EQ(Bytes(file.begin() + 276, file.begin() + 280), (Bytes{0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(device.accesses(), reads);
}

TEST_F(CalibrationTest, ASecondSaveKeepsTheFirstFileAndLeavesTheCameraAlone) {
    ASSERT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::Saved);
    const Bytes first = fileBytes(kFile);
    device.setRegister(0xA418, 0xDEADBEEF);
    const size_t before = device.commandsReceived();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::AlreadyExists);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nfactory calibration file already exists\n");
    EXPECT_EQ(fileBytes(kFile), first);
    EXPECT_EQ(device.commandsReceived(), before) << "no session was opened";
}

TEST_F(CalibrationTest, NoFileWhenTheCameraCannotBeRead) {
    // Refused device information, and a calibration entry the camera never answers for (it fell silent):
    // either would be kept for ever as the factory state. An entry the camera refuses is its answer and
    // is recorded (above).
    struct Case {
        uint32_t address;
        bool silent;
        const char* named;
    } cases[] = {{calibrationRegister(7), true, "0xA81C"}, {0xA418, false, "0xA418"}};  // the first stays silent
    for (const Case& c : cases) {
        if (c.silent) device.ignore(c.address);
        else device.fail(c.address);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::Failed) << c.named;
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(kFile), std::string::npos) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_TRUE(fs::is_empty(folder)) << c.named << ": no file, no temporary";
        EXPECT_FALSE(camera.isConnected());
    }
}

// The writes a restore must make, in order.
std::vector<Access> expectedRestore(bool sensorOnly, const Bytes& file, int failedEntry) {
    std::vector<Access> writes;
    if (!sensorOnly) {
        for (const CalibrationField& field : kCalibrationRestoreOrder) {
            if (field.size == 4)
                writes.push_back({Access::WriteReg, field.address, byteorder::loadLE32(file, field.offset), {}});
            else
                writes.push_back({Access::WriteMem, field.address, 0,
                                  Bytes(file.begin() + field.offset, file.begin() + field.offset + field.size)});
        }
    }
    for (int entry = 0; entry < kCalibrationEntries; ++entry)
        if (entry != 2 && entry != failedEntry)
            writes.push_back({Access::WriteReg, calibrationRegister(entry), 0xC0000000u + static_cast<uint32_t>(entry), {}});
    writes.push_back({Access::WriteReg, 0xA808, 0, {}});
    if (!sensorOnly) writes.push_back({Access::WriteReg, 0xA404, 1, {}});
    return writes;
}

TEST_F(CalibrationTest, RestoresWriteInTheirOrderAndSkipWhatCouldNotBeRead) {
    device.fail(calibrationRegister(5));
    ASSERT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::Saved);
    const Bytes file = fileBytes(kFile);
    for (bool sensorOnly : {true, false}) {
        SCOPED_TRACE(sensorOnly ? "sensor only" : "with device information");
        device.forgetAccesses();
        EXPECT_EQ(restoreCalibrationFile(network(), &camera, kFile, sensorOnly), CalibrationResult::Restored);
        // Sensor only touches nothing outside 0xA800-0xA8FC; memory 0xA470-0xA4FF never goes back.
        EXPECT_EQ(device.accesses(), expectedRestore(sensorOnly, file, 5));
        EXPECT_FALSE(camera.isConnected());
    }
    EXPECT_EQ(device.getRegister(0xA808), 0u);
}

TEST_F(CalibrationTest, AFileOfAnotherSizeRestoresNothing) {
    struct Case {
        const char* what;
        long size;  // -1: no file
    };
    for (const Case& c : {Case{"no file", -1}, Case{"783 bytes", 783}, Case{"785 bytes", 785}, Case{"empty", 0}}) {
        SCOPED_TRACE(c.what);
        fs::remove(kFile);
        if (c.size >= 0) std::ofstream(kFile, std::ios::binary) << std::string(static_cast<size_t>(c.size), '\0');
        const size_t before = device.commandsReceived();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(restoreCalibrationFile(network(), &camera, kFile, false), CalibrationResult::Failed);
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(kFile), std::string::npos) << error;
        EXPECT_NE(error.find("nothing restored"), std::string::npos) << error;
        EXPECT_EQ(device.commandsReceived(), before) << "the camera was not even opened";
    }
}

TEST_F(CalibrationTest, ARefusedWriteIsReportedAndTheOthersStillGoOut) {
    ASSERT_EQ(saveCalibrationFile(network(), &camera, kFile), CalibrationResult::Saved);
    device.fail(0xA414);
    device.forgetAccesses();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restoreCalibrationFile(network(), &camera, kFile, false), CalibrationResult::Failed);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("1 writes to the camera failed"), std::string::npos);
    EXPECT_EQ(device.accesses().size(), expectedRestore(false, fileBytes(kFile), -1).size());
}

}  // namespace
