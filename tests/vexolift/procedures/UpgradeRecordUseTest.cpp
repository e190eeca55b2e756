// The record of an erasing upgrade in use, through scripted surroundings: what it keeps of the camera, a
// record that cannot be written, a camera refused another camera's record, and the files of a resume when
// the firmware folder moved.
#include "procedures/FullUpgrade.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "UpgradeCamera.h"
#include "device/CameraRegisters.h"
#include "platform/Paths.h"
#include "procedures/Calibration.h"
#include "procedures/UpgradeRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::kRefused;
using testsupport::ScriptedSurroundings;
using testsupport::SeenCamera;
using Steps = std::vector<std::string>;

using namespace upgradecamera;
// Expected paths are built with the platform's separator, so the same strings hold on Windows and
// elsewhere.
const std::string kSeparator(1, platform::pathSeparator());

// Reads the whole file as bytes and parses it. A missing file gives empty text, which the parser
// refuses, so the result is then nullopt.
std::optional<UpgradeRecord> recordIn(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string reason;
    return parseUpgradeRecord(text.str(), reason);
}

// Each test runs in its own working folder. out and err refer into printed, so they hold what
// fullUpgrade printed once upgrade() has returned.
struct RecordInUse : ::testing::Test {
    testsupport::WorkingFolder folder;
    ScriptedSurroundings around;
    testsupport::Printed printed;
    const std::string& out = printed.out;
    const std::string& err = printed.err;

    // The scripted camera reports that its reboot capability is readable and that it reboots on
    // command. The fw folder holds the three 2_13 image files.
    void SetUp() override {
        around.registers = {{kRegFeatureFlags, kFeatureRebootCapabilityReadable}, {kRegRebootCapability, kRebootsOnCommand}};
        files("fw", {"VX1000_2_13.srec", "VX1000_2_13.pof", "VX1000_2_13.xml"});
    }
    void files(const std::string& where, std::initializer_list<const char*> names) {
        for (const char* name : names) testsupport::writeSoundFile(fs::path(where) / name);
    }
    // What an erase leaves, as the scripted camera shows it: every calibration register holds one word.
    void shows(const std::string& userName, uint32_t persistentIp, uint32_t calibrationWord) {
        // These values give ipConfig 5, the given ip, mask 0xFFFFFF00 and gateway 0: the
        // PersistentAddress the later tests expect. The name fills 16 bytes of memory, padded with
        // zeros and cut after 16 characters.
        around.registers[0x0014] = 5;
        around.registers[0x064C] = persistentIp;
        around.registers[0x065C] = 0xFFFFFF00;
        around.registers[0x066C] = 0;
        for (size_t i = 0; i < 16; ++i) around.memory[0x00E8 + i] = i < userName.size() ? userName[i] : 0;
        for (uint32_t i = 0; i < kCalibrationEntries; ++i) around.registers[kRegCalibrationTable + 4 * i] = calibrationWord;
    }
    // Runs the full upgrade with its printing captured. The folder defaults to "fw", the one SetUp
    // fills.
    UpgradeOutcome upgrade(Camera* camera, const std::string& directory = "fw") {
        return testsupport::capturing(printed, [&] { return fullUpgrade(around, camera, directory.c_str()); });
    }
    // The record is looked for by its MAC-derived name in the working folder.
    bool recordThere() const { return fs::exists(upgradeRecordFileName(kMac)); }
};

TEST_F(RecordInUse, KeepsWhatAnEraseLeavesOnTheCameraAsItShowedItBeforeTheFirstRestart) {
    Camera* camera = around.add(kItself);
    shows("line-1", kAddress, 0x1111);
    // Entry 1 is refused on read, so it must be kept as unread rather than as a value.
    around.answers[kRegCalibrationTable + 4] = {{kRefused}};  // an entry that cannot be read
    // One scripted answer per discovery: the camera, then the camera again, then the placeholder
    // an erase leaves, then the camera after the upgrade.
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kItself}};
    std::optional<UpgradeRecord> atFirstImage;
    // Called for each logged step. At the first "flash srec" the record on disk is read, which
    // proves it was written, with what the erase leaves, before any image went out.
    around.annotate = [&](const std::string& entry) {
        if (entry.rfind("flash srec", 0) == 0) atFirstImage = recordIn(upgradeRecordFileName(kMac));
        return std::string();
    };
    upgrade(camera);
    ASSERT_TRUE(atFirstImage.has_value()) << err;
    const LastingTraits& kept = atFirstImage->lasting;
    EXPECT_EQ(kept.userName, "line-1");
    EXPECT_EQ(kept.persistent, (PersistentAddress{5, kAddress, 0xFFFFFF00, 0}));
    ASSERT_TRUE(kept.sensor.has_value());
    EXPECT_EQ((*kept.sensor)[0], 0x1111u);
    EXPECT_FALSE((*kept.sensor)[1].has_value()) << "an entry that could not be read is not compared later";
    EXPECT_EQ((*kept.sensor)[63], 0x1111u);
}

TEST_F(RecordInUse, ARecordThatCannotBeWrittenSaysSoAndNothingIsChanged) {
    Camera* camera = around.add(kItself);
    around.discoveries = {{kItself}};
    // Something that is not a file stands where the record goes: its write fails as on a full disk.
    fs::create_directory(upgradeRecordFileName(kMac));
    // The subfolder makes the directory non-empty, so it cannot simply be removed to make way for
    // the file.
    fs::create_directory(fs::path(upgradeRecordFileName(kMac)) / "x");
    const UpgradeOutcome outcome = upgrade(camera);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\nupgrade record upgrade-003053000001.txt could not be written, can not proceed\n");
    EXPECT_NE(err.find("the upgrade record upgrade-003053000001.txt could not be written: "), std::string::npos) << err;
    // No write to registers beginning 0xA3E8 and no flash took place: the refusal came before any
    // change to the camera.
    EXPECT_TRUE(around.only({"write 0xA3E8", "flash"}).empty());
    EXPECT_EQ(fs::file_size(kCalibration), kCalibrationFileSize) << "the calibration file is whole";
}

TEST_F(RecordInUse, ATemporaryRecordOfAKilledWriteOfThisCameraGoesWithTheNextWrite) {
    const std::string record = upgradeRecordFileName(kMac);
    const std::string other = upgradeRecordFileName("003053000002");
#ifdef _WIN32
    // Leftover temporary files of a killed write, named after each camera's record, use a
    // different pattern on each platform.
    const std::string ours = record + ".4242-0.tmp", theirs = other + ".4242-1.tmp";
#else
    const std::string ours = record + ".Ab12Cd", theirs = other + ".Ef34Gh";
#endif
    // Our camera's temporary file must go. The other camera's file and the ".bak" must stay.
    for (const std::string& name : {ours, theirs, record + ".bak"}) std::ofstream(name) << "half";
    UpgradeRecord r{"VX1000", kMac, "21001", "10.77.1.20", "fw" + kSeparator, "a.srec", "a.pof", "a.xml",
                    kCalibration, UpgradeProgress::Started};
    std::string reason;
    ASSERT_TRUE(writeUpgradeRecord(r, reason)) << reason;
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(theirs)) << "another camera's is not ours to judge";
    EXPECT_TRUE(fs::exists(record + ".bak")) << "a file of the user's";
    // Removing the record also clears a temporary file of this camera left since the write.
    std::ofstream(ours) << "half";
    ASSERT_TRUE(removeUpgradeRecord(kMac, reason)) << reason;
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_FALSE(fs::exists(record));
}

// A camera that shows the placeholder when the upgrade starts, and the record of an earlier run.
struct ResumeOfRecord : RecordInUse {
    // The calibration file is made whole but all zeros. At start the network shows only the erased
    // placeholder.
    void SetUp() override {
        RecordInUse::SetUp();
        std::ofstream(kCalibration, std::ios::binary) << std::string(kCalibrationFileSize, '\0');
        around.discoveries = {{kErased}};
        erased = around.add(kErased);
    }
    // Writes a record of an earlier run whose traits are name "line-1", the persistent address and
    // 0x1111 in every calibration entry. The folder is given with a trailing separator, as the
    // upgrade itself stores it.
    UpgradeRecord record(const std::string& recordFolder, UpgradeProgress progress = UpgradeProgress::PofProgrammed) {
        UpgradeRecord r{"VX1000", kMac, "21001", "10.77.1.20", recordFolder + kSeparator, "VX1000_2_13.srec",
                        "VX1000_2_13.pof", "VX1000_2_13.xml", kCalibration, progress};
        r.lasting.userName = "line-1";
        r.lasting.persistent = PersistentAddress{5, kAddress, 0xFFFFFF00, 0};
        r.lasting.sensor = SensorTable{};
        r.lasting.sensor->fill(0x1111);
        std::string reason;
        EXPECT_TRUE(writeUpgradeRecord(r, reason)) << reason;
        return r;
    }
    Camera* erased = nullptr;
};

TEST_F(ResumeOfRecord, AnotherCameraOfTheModelIsRefusedTheRecordAndNothingIsWritten) {
    record("fw");
    struct Case {
        const char* what;
        std::string userName;
        uint32_t persistentIp;
        uint32_t calibration;
        const char* said;
    };
    // Each case changes one trait away from the record, and the reason must say which one and how.
    const Case cases[] = {
        {"its own user-defined name", "line-2", kAddress, 0x1111, "user-defined name is \"line-2\", the record's \"line-1\""},
        {"its own persistent address", "", 0x0A4D0115, 0x1111, "persistent address is 10.77.1.21/255.255.255.0"},
        {"its own calibration", "", 0, 0x2222, "sensor calibration differs from the record's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shows(c.userName, c.persistentIp, c.calibration);
        // The log is cleared so that each case's check for writes sees only its own run.
        around.log.clear();
        const UpgradeOutcome outcome = upgrade(around.cameras().at(0));
        EXPECT_TRUE(outcome.refused);
        EXPECT_EQ(out, "full upgrade\n\nCamera without serial number in network, can not proceed\n");
        EXPECT_NE(err.find("no upgrade record in this folder fits it"), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // No register write, flash or descriptor write took place, and the record is kept for its
        // own camera.
        EXPECT_TRUE(around.only({"write 0x", "flash", "write descriptor"}).empty());
        EXPECT_TRUE(recordThere());
    }
    // The record's camera, whose name, address and calibration survived the erase.
    shows("line-1", kAddress, 0x1111);
    // After the resume, the camera is seen again with its serial number.
    around.discoveries = {{kErased}, {kItself}};
    EXPECT_TRUE(upgrade(around.cameras().at(0)).succeeded) << err;
}

TEST_F(ResumeOfRecord, TakesItsFilesFromTheRecordsFolderAndSaysSoWhenTheFolderGivenDiffers) {
    record("fw");
    files("newer", {"VX1000_2_14.srec", "VX1000_2_14.pof", "VX1000_2_14.xml"});
    around.discoveries = {{kErased}, {kItself}};
    EXPECT_TRUE(upgrade(erased, "newer").succeeded) << err;
    // The descriptor comes from the record's fw folder and is release 2_13, not the 2_14 in the
    // folder given.
    EXPECT_EQ(around.only({"write descriptor"}),
              (Steps{"write descriptor file fw" + kSeparator + "VX1000_2_13.xml as VX1000_2_13.xml"}));
    EXPECT_NE(err.find("takes its files from the folder it started with, fw" + kSeparator + ", not from newer" +
                       kSeparator),
              std::string::npos)
        << err;
}

TEST_F(ResumeOfRecord, TakesAFileGoneFromTheRecordsFolderFromTheFolderGivenUnderItsNameOnly) {
    // "moved" was never created, so every file named in the record has to be found in fw.
    record("moved", UpgradeProgress::SrecProgrammed);  // the folder the upgrade started with is gone
    around.discoveries = {{kErased}, {kErased}, {kErased}, {kItself}};
    EXPECT_TRUE(upgrade(erased, "fw").succeeded) << err;
    // Both images go out from fw under the names the record gives.
    EXPECT_EQ(around.only({"flash"}),
              (Steps{"flash srec fw" + kSeparator + "VX1000_2_13.srec to 10.77.1.20",
                     "flash pof fw" + kSeparator + "VX1000_2_13.pof to 10.77.1.20"}));
    EXPECT_NE(err.find("VX1000_2_13.pof is no longer in moved" + kSeparator + ": taking it from fw" + kSeparator),
              std::string::npos)
        << err;
}

TEST_F(ResumeOfRecord, APendingRestoreFindsItsDescriptorFileAsAResumeDoes) {
    // Only the restore was left, and the folder the upgrade started with is gone: the descriptor file that
    // follows the restore comes from the folder given, under its name.
    record("moved", UpgradeProgress::RestorePending);
    Camera* itself = around.add(kItself);
    around.discoveries = {{kItself}};
    const UpgradeOutcome outcome = upgrade(itself, "fw");
    EXPECT_TRUE(outcome.succeeded) << err;
    // Only the restore was pending, so no image is flashed.
    EXPECT_TRUE(around.only({"flash"}).empty()) << "no image again";
    EXPECT_EQ(around.only({"write descriptor"}),
              (Steps{"write descriptor file fw" + kSeparator + "VX1000_2_13.xml as VX1000_2_13.xml"}));
    EXPECT_NE(err.find("VX1000_2_13.xml is no longer in moved" + kSeparator + ": taking it from fw" + kSeparator),
              std::string::npos)
        << err;
}

TEST_F(ResumeOfRecord, RefusesBeforeAnythingIsWrittenWhenAFileIsNowhereAndKeepsTheRecord) {
    record("moved", UpgradeProgress::SrecProgrammed);
    fs::remove(fs::path("fw") / "VX1000_2_13.pof");
    // Only the exact name from the record counts, so the 2_14 file is not taken.
    files("fw", {"VX1000_2_14.pof"});  // another release's file does not stand in for it
    const UpgradeOutcome outcome = upgrade(erased, "fw");
    EXPECT_TRUE(outcome.refused);
    // The refusal is printed at the pof step, before any write, and the record stays for a later
    // resume.
    EXPECT_EQ(out, "full upgrade\nprogramming VX1000_2_13.pof\nfile not found\n\n");
    EXPECT_NE(err.find("VX1000_2_13.pof is in neither moved" + kSeparator + " nor fw" + kSeparator), std::string::npos)
        << err;
    EXPECT_TRUE(around.only({"write 0x", "flash", "write descriptor"}).empty());
    EXPECT_TRUE(recordThere());
}

}  // namespace
