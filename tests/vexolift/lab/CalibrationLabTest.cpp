// Calibration files against an emulated camera: saved byte for byte as the camera holds its data,
// never replaced, and written back whole or sensor data only.
#include "LabCameras.h"
#include "device/CameraContainer.h"
#include "procedures/Calibration.h"
#include "procedures/NetworkSurroundings.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using labtest::camera;
using labtest::fileBytes;
using labtest::logLines;
using labtest::recordFromCamsim;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;

// The camera's 64 calibration entries in decimal, entry i being 0x5000 + 17 * i, e.g. entry 2 is
// 20514; the restore tests compare registers against these values.
std::string calibrationWords() {
    std::string words = "calibration = ";
    for (int i = 0; i < 64; ++i) words += (i ? "," : "") + std::to_string(0x5000 + i * 17);
    return words;
}

// SetUp keeps the working directory, so TearDown restores it even when a test fails inside
// withCamera before switching back.
struct CalibrationLab : ::testing::Test {
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        lab = std::make_unique<Lab>(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000",
                                           "serial = 21001\ndevice_info = 1,2,3,4,5,6\n" + calibrationWords()));
        folder = lab->stateDir() + "/work";
        fs::create_directories(folder);
        previous = fs::current_path();
    }
    void TearDown() override {
        if (!previous.empty()) fs::current_path(previous);
    }
    // Runs fn with the camera, in the lab's host namespace and the test's folder.
    template <typename Fn>
    void withCamera(Fn fn) {
        // An ASSERT in this lambda returns only from it, skipping fn; the working directory
        // becomes the folder, so the file names the tests pass land there.
        lab->inHostNamespace([&] {
            CameraContainer container;
            container.discover();
            ASSERT_EQ(container.cameras.size(), 1);
            fs::current_path(folder);
            NetworkSurroundings around(container, "VexowireWinsock.dll");
            fn(around, *container.cameras.at(0));
            fs::current_path(previous);
        });
    }
    std::unique_ptr<Lab> lab;
    std::string folder;
    fs::path previous;
};

TEST_F(CalibrationLab, SavedFileIsWhatTheCameraHoldsAndIsNeverReplaced) {
    // The bytes the emulator holds, read before saving, are what the saved file must equal.
    const Bytes held = recordFromCamsim(*lab, "cam");
    withCamera([&](Surroundings& around, Camera& cam) { EXPECT_EQ(saveCalibrationFile(around, &cam, "vx-1000_21001.conf"), CalibrationResult::Saved); });
    EXPECT_EQ(fileBytes(folder + "/vx-1000_21001.conf"), held);

    // A later change on the camera would give different bytes; the file must stay as first saved.
    lab->writeRegister("cam", 0xA800, 0x7777);
    withCamera([&](Surroundings& around, Camera& cam) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(saveCalibrationFile(around, &cam, "vx-1000_21001.conf"), CalibrationResult::AlreadyExists);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nfactory calibration file already exists\n");
    });
    EXPECT_EQ(fileBytes(folder + "/vx-1000_21001.conf"), held);
    // The folder holds only the saved file, so the refused save left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(CalibrationLab, SensorOnlyRestoreTouchesOnlyTheCalibrationTable) {
    withCamera([&](Surroundings& around, Camera& cam) { ASSERT_EQ(saveCalibrationFile(around, &cam, "cam.conf"), CalibrationResult::Saved); });
    // Zero all 64 entries, four bytes apart, then mark the log so only the restore's commands are
    // checked.
    for (uint32_t i = 0; i < 64; ++i) lab->writeRegister("cam", 0xA800 + 4 * i, 0);
    const size_t mark = lab->commandLog("all").size();
    withCamera([&](Surroundings& around, Camera& cam) { EXPECT_EQ(restoreCalibrationFile(around, &cam, "cam.conf", true), CalibrationResult::Restored); });
    // Every entry is back at its calibrationWords value except entry 2, which ends at 0.
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(lab->readRegister("cam", 0xA800 + 4 * i), i == 2 ? 0u : 0x5000 + i * 17) << i;
    // Besides the session's own privilege and heartbeat writes: the 63 entries, then 0 to 0xA808.
    std::vector<std::string> writes;
    // WRITEMEM lines always count; WRITEREG lines count unless they address 0x0A00 or 0x0938.
    for (const std::string& line : logLines(*lab, "cam", {"\"channel\":\"gvcp\""}, mark)) {
        if (line.find("WRITEMEM") != std::string::npos) writes.push_back(line);
        if (line.find("WRITEREG") == std::string::npos) continue;
        if (line.find("\"0x0A00\"") != std::string::npos || line.find("\"0x0938\"") != std::string::npos) continue;
        writes.push_back(line);
    }
    ASSERT_EQ(writes.size(), 64u);
    for (const std::string& line : writes) EXPECT_NE(line.find("\"addresses\":[\"0xA8"), std::string::npos) << line;
    // The last counted write is the 0 to 0xA808.
    EXPECT_NE(writes.back().find("\"addresses\":[\"0xA808\"],\"values\":[\"0x0000\"]"), std::string::npos);
}

TEST_F(CalibrationLab, FullRestoreBringsBackTheIdentityAfterTheCameraLostIt) {
    const Bytes held = recordFromCamsim(*lab, "cam");
    withCamera([&](Surroundings& around, Camera& cam) { ASSERT_EQ(saveCalibrationFile(around, &cam, "cam.conf"), CalibrationResult::Saved); });
    // The camera forgets its device information: committed zeros, then a restart.
    for (uint32_t a : {0xA410u, 0xA414u, 0xA418u, 0xA41Cu, 0xA420u}) lab->writeRegister("cam", a, 0);
    lab->writeMemory("cam", 0xA424, Bytes(64, 0));
    lab->writeRegister("cam", 0xA404, 1);
    lab->reboot("cam");
    // Polls up to 100 times, 50 ms apart, for the emulator to be powered on again.
    for (int i = 0; i < 100 && lab->state("cam").at("power") != "on"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The camera now reports a MAC other than its configured one; discovery shows it without
    // colons.
    ASSERT_EQ(lab->state("cam").at("mac"), "10:20:30:40:00:00");

    withCamera([&](Surroundings& around, Camera& cam) {
        EXPECT_STREQ(cam.getMACAddress(), "102030400000");
        EXPECT_EQ(restoreCalibrationFile(around, &cam, "cam.conf", false), CalibrationResult::Restored);
    });
    // Counted over the whole log, not since a mark.
    EXPECT_EQ(logLines(*lab, "cam", {"\"event\":\"device-info-committed\""}).size(), 2u);
    // The restored identity shows only after another restart.
    lab->reboot("cam");
    for (int i = 0; i < 100 && lab->state("cam").at("power") != "on"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lab->state("cam").at("mac"), "00:30:53:00:00:01");
    EXPECT_EQ(lab->state("cam").at("serial"), "21001");
    // Everything but the never-restored blocks and entry 2 is as it was.
    Bytes now = recordFromCamsim(*lab, "cam");
    Bytes expected = held;
    // Bytes 96 to 239 are taken from the current record, and the 32-bit little-endian word at 292
    // is expected as 0.
    std::copy(now.begin() + 96, now.begin() + 240, expected.begin() + 96);
    byteorder::storeLE32(expected, 276 + 16, 0);
    EXPECT_EQ(now, expected);
}

}  // namespace
