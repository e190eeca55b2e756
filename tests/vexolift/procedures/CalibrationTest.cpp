// Calibration files through scripted surroundings: the file's layout, the order of reads and writes and the
// wait after a restore, and what is refused.
#include "procedures/Calibration.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "device/CameraRegisters.h"
#include "platform/ByteOrder.h"

#include "platform/Sha256.h"
#include "procedures/ChecksumList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using testsupport::kLost;
using testsupport::kRefused;
using testsupport::ScriptedSurroundings;
using Bytes = std::vector<uint8_t>;
using Steps = std::vector<std::string>;

// The MAC address in the form the scripted log prints it, as in "open 003053000001".
constexpr const char* kMac = "003053000001";
constexpr const char* kFile = "vx-1_1234.conf";

// Calibration entries are 32-bit registers four bytes apart; entry 7 lies 28 above the table
// start, which the tests spell 0xA81C, so the table starts at 0xA800.
uint32_t calibrationRegister(int entry) { return kRegCalibrationTable + 4 * static_cast<uint32_t>(entry); }

// Uppercase hex with no padding, as the log prints it ("0xA808", "0x0"); 16 characters hold "0x",
// eight digits and the terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

struct CalibrationTest : ::testing::Test {
    void SetUp() override {
        // Every value tells where it came from.
        for (const CalibrationField& field : kCalibrationSaveOrder) {
            // Four-byte fields are read as registers holding 0x11000000 plus their address, the
            // others as memory whose bytes are the low byte of their own address; calibration
            // entries hold 0xC0000000 plus their number, so any value in a saved file can be
            // traced back to its source.
            if (field.size == 4)
                around.registers[field.address] = 0x11000000u + field.address;
            else
                for (uint32_t i = 0; i < field.size; ++i)
                    around.memory[field.address + i] = static_cast<uint8_t>(field.address + i);
        }
        for (int entry = 0; entry < kCalibrationEntries; ++entry)
            around.registers[calibrationRegister(entry)] = 0xC0000000u + static_cast<uint32_t>(entry);
    }
    // Reads the whole file as bytes; a missing file gives an empty vector.
    static Bytes fileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    CalibrationResult save() { return saveCalibrationFile(around, camera, kFile); }
    CalibrationResult restore(bool sensorOnly) { return restoreCalibrationFile(around, camera, kFile, sensorOnly); }

    testsupport::WorkingFolder folder;
    ScriptedSurroundings around;
    // Members are initialised in declaration order, so `around` already exists when the camera is
    // added to it.
    Camera* camera = around.add({"VX-1", kMac, 0x0A4D0114});
};

TEST_F(CalibrationTest, SaveLaysOutEveryValueInItsPlaceAndReadsInOrder) {
    // The first read of entry 5 is refused, so its slot must carry the refused mark instead of a
    // value.
    around.answers[calibrationRegister(5)] = {{kRefused}};
    ASSERT_EQ(save(), CalibrationResult::Saved);
    const Bytes file = fileBytes(kFile);
    // Entries take eight bytes each from offset 272; the 64 entries counted in a later test end
    // exactly at 784.
    ASSERT_EQ(file.size(), 784u);

    Steps reads = {"open 003053000001"};
    for (const CalibrationField& field : kCalibrationSaveOrder) {
        if (field.size == 4) {
            EXPECT_EQ(byteorder::loadLE32(file, field.offset), 0x11000000u + field.address) << std::hex << field.address;
            reads.push_back("read " + hex(field.address));
        } else {
            for (uint32_t i = 0; i < field.size; ++i)
                EXPECT_EQ(file[field.offset + i], static_cast<uint8_t>(field.address + i)) << std::hex << field.address;
            reads.push_back("readmem " + hex(field.address) + " " + std::to_string(field.size));
        }
    }
    for (int entry = 0; entry < kCalibrationEntries; ++entry) {
        // Each entry slot holds a status word followed by the value; a good read stores status 0.
        const size_t at = 272 + 8 * static_cast<size_t>(entry);
        if (entry == 5) {
            EXPECT_EQ(byteorder::loadLE32(file, at), static_cast<uint32_t>(kRefused)) << "a refused read is marked";
            EXPECT_EQ(byteorder::loadLE32(file, at + 4), 0u);
        } else {
            EXPECT_EQ(byteorder::loadLE32(file, at), 0u);
            EXPECT_EQ(byteorder::loadLE32(file, at + 4), 0xC0000000u + static_cast<uint32_t>(entry));
        }
        // The scripted log appends the refused status to the read it refused.
        reads.push_back("read " + hex(calibrationRegister(entry)) + (entry == 5 ? " (status 36863)" : ""));
    }
    reads.push_back("close");
    // Written out by hand: register 0xA410 first, least significant byte first; 0xA800's value at 276.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x10, 0xA4, 0x00, 0x11}));
    EXPECT_EQ(Bytes(file.begin() + 276, file.begin() + 280), (Bytes{0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(around.log, reads);
}

TEST_F(CalibrationTest, ASecondSaveKeepsTheFirstFileAndLeavesTheCameraAlone) {
    ASSERT_EQ(save(), CalibrationResult::Saved);
    const Bytes first = fileBytes(kFile);
    // Changed after the first save: if the second save read the camera or wrote the file, the log
    // or the bytes would show it.
    around.registers[0xA418] = 0xDEADBEEF;
    around.log.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(save(), CalibrationResult::AlreadyExists);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nfactory calibration file already exists\n");
    EXPECT_EQ(fileBytes(kFile), first);
    // The existing file is detected before any session opens, so the log stays empty.
    EXPECT_TRUE(around.log.empty()) << "no session was opened";
}

TEST_F(CalibrationTest, NoFileWhenTheCameraCannotBeRead) {
    // Refused device information, a calibration entry the camera never answers for (it fell silent), no
    // session at all: each would be kept for ever as the factory state. An entry the camera refuses is its
    // answer and is recorded (above).
    struct Case {
        uint32_t address;
        int status;
        const char* named;
    } cases[] = {{calibrationRegister(7), kLost, "0xA81C"},
                 {0xA418, kRefused, "0xA418"},
                 {0xA424, kLost, "0xA424"},
                 {0, 0, "no connection"}};
    for (const Case& c : cases) {
        ScriptedSurroundings world;
        // Each case gets a fresh world with the same register values, so one failure cannot leak
        // into the next.
        world.registers = around.registers;
        if (c.address != 0) world.answers[c.address] = {{c.status}};
        else world.openResults = {-3};
        Camera* cam = world.add({"VX-1", kMac, 0x0A4D0114});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(saveCalibrationFile(world, cam, kFile), CalibrationResult::Failed) << c.named;
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(kFile), std::string::npos) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        // Neither the file nor any temporary may remain in the folder.
        EXPECT_TRUE(fs::is_empty(folder.path())) << c.named << ": no file, no temporary";
        if (c.address != 0) {
            // The session is closed before the failure is reported.
            EXPECT_EQ(world.log.back(), "close") << c.named << ": the session ends first";
        }
    }
}

// The writes a restore must make, in order, as the log shows them: each read back at once, but for entry 2
// and the commit.
Steps expectedRestore(bool sensorOnly, const Bytes& file, int failedEntry) {
    // Device information is written in restore order unless sensorOnly, each register or memory
    // write followed by its read-back; the calibration loop skips entry 2 and the entry whose save
    // was refused.
    Steps writes = {"open 003053000001"};
    if (!sensorOnly) {
        for (const CalibrationField& field : kCalibrationRestoreOrder) {
            if (field.size == 4) {
                writes.push_back("write " + hex(field.address) + "=" + hex(byteorder::loadLE32(file, field.offset)));
                writes.push_back("read " + hex(field.address));
            } else {
                writes.push_back("writemem " + hex(field.address) + " " + std::to_string(field.size));
                writes.push_back("readmem " + hex(field.address) + " " + std::to_string(field.size));
            }
        }
    }
    for (int entry = 0; entry < kCalibrationEntries; ++entry)
        if (entry != 2 && entry != failedEntry) {
            writes.push_back("write " + hex(calibrationRegister(entry)) + "=" + hex(0xC0000000u + static_cast<uint32_t>(entry)));
            writes.push_back("read " + hex(calibrationRegister(entry)));
        }
    // 0xA808 is entry 2, so it is left out of the loop and written last, as 0, as the commit;
    // 0xA404=1 comes only when device information was restored.
    writes.push_back("write 0xA808=0x0");
    if (!sensorOnly) writes.push_back("write 0xA404=0x1");
    // The camera stores the data after the session ends.
    writes.push_back("close");
    // The wait comes after the session is closed, matching the "3.0" recorded in the history.
    writes.push_back("sleep 3000");
    return writes;
}

TEST_F(CalibrationTest, RestoresWriteInTheirOrderSkipWhatCouldNotBeReadAndWaitForTheCamera) {
    // The refusal is taken by the save, so entry 5's slot is marked refused and each restore must
    // skip it.
    around.answers[calibrationRegister(5)] = {{kRefused}, {0}};
    ASSERT_EQ(save(), CalibrationResult::Saved);
    const Bytes file = fileBytes(kFile);
    for (bool sensorOnly : {true, false}) {
        SCOPED_TRACE(sensorOnly ? "sensor only" : "with device information");
        // A camera whose upgrade erased it all.
        around.memory.clear();
        around.registers.clear();
        around.log.clear();
        EXPECT_EQ(restore(sensorOnly), CalibrationResult::Restored);
        // Sensor only touches nothing outside 0xA800-0xA8FC; memory 0xA470-0xA4FF never goes back.
        EXPECT_EQ(around.log, expectedRestore(sensorOnly, file, 5));
        // With device information, 0xA424, 0xA500 and 0xA510 are written while 0xA470 and 0xA4FF
        // stay absent; sensor-only writes none of them.
        for (uint32_t address : {0xA424u, 0xA500u, 0xA510u, 0xA470u, 0xA4FFu})
            EXPECT_EQ(around.memory.count(address), (sensorOnly || (address >= 0xA470u && address < 0xA500u)) ? 0u : 1u)
                << std::hex << address;
        if (!sensorOnly) {
            // The last byte of the 64 bytes from 0xA424 carries its save-time value, so the whole
            // block went back.
            EXPECT_EQ(around.memory[0xA424 + 63], static_cast<uint8_t>(0xA424 + 63));
        }
    }
    EXPECT_EQ(around.registers[0xA808], 0u);
    // Each restore is in the history with the file it took, its size and its SHA-256, and the camera's wait.
    const std::string line = std::string(kFile) + "|784|" + digestText(*platform::Sha256::of(file)) + "|done|3.0";
    EXPECT_EQ(around.history({7, 8, 9, 10, 11, 12}),
              (Steps{"restore|" + line, "restore|" + line}));
}

TEST_F(CalibrationTest, AFileOfAnotherSizeRestoresNothingAndOpensNoSession) {
    struct Case {
        const char* what;
        long size;  // -1: no file
    };
    // Only exactly 784 bytes is accepted: one byte short, one byte over, empty and missing are all
    // refused before the camera is opened.
    for (const Case& c : {Case{"no file", -1}, Case{"783 bytes", 783}, Case{"785 bytes", 785}, Case{"empty", 0}}) {
        SCOPED_TRACE(c.what);
        fs::remove(kFile);
        // A file of zero bytes of the given size; for the missing case the file stays removed.
        if (c.size >= 0) std::ofstream(kFile, std::ios::binary) << std::string(static_cast<size_t>(c.size), '\0');
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(restore(false), CalibrationResult::Failed);
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(kFile), std::string::npos) << error;
        EXPECT_NE(error.find("nothing restored"), std::string::npos) << error;
        EXPECT_TRUE(around.log.empty()) << "the camera was not even opened";
        EXPECT_TRUE(around.actions().empty());
    }
}

TEST_F(CalibrationTest, RefusedOrLostWritesAreReportedAndTheOthersStillGoOut) {
    ASSERT_EQ(save(), CalibrationResult::Saved);
    // 0xA414 is refused on every try and 0xA500 is lost on every try.
    around.answers[0xA414] = {{kRefused}};
    around.answers[0xA500] = {{kLost}};
    around.log.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore(false), CalibrationResult::Failed);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("2 writes to the camera failed"), std::string::npos) << error;
    // A failed memory field is reported as its address range, here 16 bytes from 0xA500, after
    // three tries.
    EXPECT_NE(error.find("still not as written after 3 tries: 0xA414 0xA500-0xA50F"), std::string::npos) << error;
    // Every other write went out once, read back as written; the commit did not: the identity is not whole.
    for (const std::string& entry : expectedRestore(false, fileBytes(kFile), -1)) {
        const auto times = std::count(around.log.begin(), around.log.end(), entry);
        // The device information commit is withheld because two of its words never took.
        if (entry == "write 0xA404=0x1") {
            EXPECT_EQ(times, 0) << entry;
        } else if (entry.find("0xA414") == std::string::npos && entry.find("0xA500") == std::string::npos &&
                   entry.find("open") == std::string::npos) {
            EXPECT_EQ(times, 1) << entry;
        }
    }
    EXPECT_NE(error.find("the device information was not committed"), std::string::npos) << error;
    // The wait after closing still happens after a failed restore.
    EXPECT_EQ(around.log.back(), "sleep 3000");
    EXPECT_EQ(around.actions(), Steps{"restore|" + std::string(kFile) + "|2 writes to the camera failed"});
}

TEST_F(CalibrationTest, AWriteThatDoesNotReadBackIsMadeAgainAndOneThatNeverTakesIsReported) {
    ASSERT_EQ(save(), CalibrationResult::Saved);
    struct Case {
        const char* what;
        uint32_t address;
        std::vector<testsupport::Answer> answers;
        CalibrationResult result;
        // Counts the writes to the case's address, retries included.
        long writes;      // of the word
        // Whether the 0xA404 commit was sent: a sensor entry that never takes still allows it, a
        // device information word does not.
        bool committed;
    };
    const uint32_t entry5 = calibrationRegister(5), entry7 = calibrationRegister(7);
    const Case cases[] = {
        {"refused once", entry5, {{kRefused}, {0}}, CalibrationResult::Restored, 2, true},
        {"lost but taken: the read-back shows it", entry5, {{kLost, {}, true}, {0}}, CalibrationResult::Restored, 1, true},
        {"acknowledged but not kept", entry7, {{0, {}, false}, {0, 0u}, {0, 0u}, {0, 0u}, {0, 0u}, {0, 0u}},
         CalibrationResult::Failed, 3, true},
        {"refused every time", entry7, {{kRefused}}, CalibrationResult::Failed, 3, true},
        {"a device information word refused every time", 0xA468, {{kRefused}}, CalibrationResult::Failed, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        around.memory.clear();
        around.registers.clear();
        around.answers.clear();
        around.answers[c.address] = c.answers;
        around.log.clear();
        RestoreReport report;
        ::testing::internal::CaptureStderr();
        // The optional report lists every address that did not read back as written.
        EXPECT_EQ(restoreCalibrationFile(around, camera, kFile, false, &report), c.result);
        const std::string error = ::testing::internal::GetCapturedStderr();
        const std::string write = "write " + hex(c.address) + "=";
        // rfind at position 0 is a prefix test, so "write 0xA81C=" counts only writes to that
        // address.
        EXPECT_EQ(std::count_if(around.log.begin(), around.log.end(),
                                [&](const std::string& entry) { return entry.rfind(write, 0) == 0; }),
                  c.writes);
        EXPECT_EQ(report.committed, c.committed);
        if (c.result == CalibrationResult::Restored) {
            EXPECT_TRUE(report.differing.empty());
            EXPECT_EQ(error, "");
        } else {
            // Exactly one address failed, the one the case scripted.
            ASSERT_EQ(report.differing.size(), 1u);
            EXPECT_EQ(report.differing[0].address, c.address);
            EXPECT_NE(error.find("1 writes to the camera failed"), std::string::npos) << error;
            EXPECT_NE(error.find(hex(c.address)), std::string::npos) << error;
        }
    }
}

TEST_F(CalibrationTest, ACameraThatFallsSilentGetsTwoWordsTriedAndNothingMoreSent) {
    ASSERT_EQ(save(), CalibrationResult::Saved);
    // From entry 10 on nothing answers: the power went.
    for (int entry = 10; entry < kCalibrationEntries; ++entry) around.answers[calibrationRegister(entry)] = {{kLost}};
    around.answers[0xA808] = {{kLost}};
    around.log.clear();
    RestoreReport report;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restoreCalibrationFile(around, camera, kFile, true, &report), CalibrationResult::Failed);
    const std::string error = ::testing::internal::GetCapturedStderr();
    // Entries 10 (0xA828) and 11 (0xA82C) each get three tries; after two words in a row are lost,
    // nothing more is sent.
    EXPECT_EQ(around.only({"write 0xA828"}).size(), 3u);
    EXPECT_EQ(around.only({"write 0xA82C"}).size(), 3u);
    EXPECT_TRUE(around.only({"write 0xA830", "write 0xA8FC", "write 0xA808"}).empty()) << "not sent into the void";
    // 54 entries from 10 to 63 plus 0xA808 make 55 differing addresses.
    EXPECT_EQ(report.differing.size(), 64u - 10u + 1u) << "entries 10 to 63, and 0xA808";
    EXPECT_NE(error.find("the camera stopped answering; the rest was not sent"), std::string::npos) << error;
}

TEST_F(CalibrationTest, ACameraThatTakesNoSessionGetsNothingWritten) {
    ASSERT_EQ(save(), CalibrationResult::Saved);
    around.log.clear();
    // Opening the session fails with -3, and the log records the failed open and nothing else.
    around.openResults = {-3};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore(false), CalibrationResult::Failed);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no connection to the camera; nothing restored"),
              std::string::npos);
    EXPECT_EQ(around.log, Steps{"open 003053000001 fails"});
    EXPECT_TRUE(around.actions().empty()) << "nothing was written to the camera";
}

}  // namespace
