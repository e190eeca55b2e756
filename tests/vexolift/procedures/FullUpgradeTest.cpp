// The full upgrade through scripted surroundings, in a folder of its own: each kind of upgrade's steps in
// their order with their waits, the record of an upgrade that may erase the camera's identity kept up to
// date and removed once the camera is itself again, finishing an interrupted upgrade from its record, and
// what makes it refuse or end early.
#include "procedures/FullUpgrade.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "UpgradeCamera.h"
#include "procedures/Reboot.h"
#include "device/CameraRegisters.h"
#include "platform/Paths.h"
#include "procedures/Calibration.h"
#include "procedures/UpgradeRecord.h"
#include "procedures/ChecksumList.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const std::string kFw = std::string("fw") + platform::pathSeparator();
const std::string kRebooted = "\nrebooting device - please wait\ndevice powered up successful\n";

// The record's progress as its file has it at a step.
std::string recordProgress(const std::string&) {
    std::ifstream in(upgradeRecordFileName(kMac));
    if (!in) return "";
    std::stringstream text;
    text << in.rdbuf();
    std::string reason;
    const auto record = parseUpgradeRecord(text.str(), reason);
    if (!record) return " [record unreadable]";
    switch (record->progress) {
        case UpgradeProgress::Started: return " [started]";
        case UpgradeProgress::SrecProgrammed: return " [srec]";
        case UpgradeProgress::PofProgrammed: return " [pof]";
        case UpgradeProgress::RestorePending: return " [restore]";
        case UpgradeProgress::SensorRestorePending: return " [restore-sensor]";
    }
    return "";
}

struct FullUpgrade : ::testing::Test {
    testsupport::WorkingFolder folder;
    ScriptedSurroundings around;
    Camera* camera = around.add(kItself);
    testsupport::Printed printed;
    const std::string& out = printed.out;
    const std::string& err = printed.err;

    void SetUp() override {
        fs::create_directories("fw");
        // It restarts on command.
        around.registers = {{kRegFeatureFlags, kFeatureRebootCapabilityReadable}, {kRegRebootCapability, kRebootsOnCommand}};
    }
    void files(std::initializer_list<const char*> names) {
        for (const char* name : names) testsupport::writeSoundFile(fs::path("fw") / name);
    }
    UpgradeOutcome upgrade(Camera* which) {
        return testsupport::capturing(printed, [&] { return fullUpgrade(around, which, "fw"); });
    }
    UpgradeOutcome upgrade() { return upgrade(camera); }
    // The steps that change the camera or wait for it: the firmware name read before each file, the reboot
    // command and the search after it, the images, the descriptor file, the restore's commit, the waits.
    Steps changes() const {
        return around.only({"firmware name", "write 0xA3E8", "discover", "flash", "write descriptor", "write 0xA404",
                            "write 0xA808", "sleep"});
    }
    bool recordThere() const { return fs::exists(upgradeRecordFileName(kMac)); }
};

TEST_F(FullUpgrade, AGe2ImageIsProgrammedBetweenTwoRebootsWhateverElseIsThere) {
    files({"VX1000_1_2.ge2", "VX1000_1_2.xml", "VX1000_1_2.bin"});
    const UpgradeOutcome outcome = upgrade();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(changes(), (Steps{"firmware name", "write 0xA3E8=0xAFFE", "discover", "sleep 2000", "firmware name",
                                "flash bin " + kFw + "VX1000_1_2.ge2 to 10.77.1.20", "write 0xA3E8=0xAFFE", "discover",
                                "sleep 2000"}));
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_1_2.ge2\ndone\n\n" + kRebooted + "\n\n");
    // The calibration file came first, before anything was changed.
    EXPECT_EQ(fs::file_size(kCalibration), kCalibrationFileSize);
    EXPECT_FALSE(recordThere()) << "only an upgrade that may erase the identity keeps a record";
    // The history: each step that wrote to the camera as it ended, then the upgrade as a whole, each with the
    // camera as it was when the action began and the seconds it took on the scripted clock (a reboot: probes
    // and privilege reads until 3 s of silence proved the restart, then 2 s before the search).
    EXPECT_EQ(around.actions(), (Steps{"upgrade step: reboot||restarted", "upgrade step: program|" + kFw + "VX1000_1_2.ge2|done",
                                       "upgrade step: reboot||restarted", "upgrade|" + kFw + "|done"}));
    EXPECT_EQ(around.history({0, 3, 4, 5, 6, 12}),
              (Steps{"2025-12-13T18:20:00Z|VX1000|003053000001|21001|10.77.1.20|5.5",
                     "2025-12-13T18:20:05Z|VX1000|003053000001|21001|10.77.1.20|0.0",
                     "2025-12-13T18:20:05Z|VX1000|003053000001|21001|10.77.1.20|5.5",
                     "2025-12-13T18:20:00Z|VX1000|003053000001|21001|10.77.1.20|11.0"}));
    // The file programmed with its size and SHA-256; no file for a reboot, no size for the folder.
    const std::vector<uint8_t> ge2 = testfiles::soundFirmwareFile("VX1000_1_2.ge2");
    EXPECT_EQ(around.history({9, 10}),
              (Steps{"|", std::to_string(ge2.size()) + "|" + digestText(*platform::Sha256::of(ge2)), "|", "|"}));
    ASSERT_NE(outcome.camera, nullptr) << "the camera the last reboot found";
    EXPECT_STREQ(outcome.camera->getMACAddress(), kMac);
}

TEST_F(FullUpgrade, ABinImageAndTheDescriptorFileEachFollowAReboot) {
    files({"VX1000_1_2.bin", "VX1000_1_2.xml", "VX1000_1_2.srec", "VX1000_1_2.pof"});
    EXPECT_TRUE(upgrade().succeeded);
    EXPECT_EQ(changes(), (Steps{"firmware name", "write 0xA3E8=0xAFFE", "discover", "sleep 2000", "firmware name",
                                "flash bin " + kFw + "VX1000_1_2.bin to 10.77.1.20", "write 0xA3E8=0xAFFE", "discover",
                                "sleep 2000", "firmware name",
                                "write descriptor file " + kFw + "VX1000_1_2.xml as VX1000_1_2.xml", "sleep 4000"}));
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_1_2.bin\ndone\n\n" + kRebooted +
                       "\nprogramming VX1000_1_2.xml\ndone\n\n\n");
}

struct ErasingUpgrade : FullUpgrade {
    void SetUp() override {
        FullUpgrade::SetUp();
        files({"VX1000_2_13.srec", "VX1000_2_13.pof", "VX1000_2_13.xml"});
        around.annotate = [](const std::string& entry) { return entry.rfind("flash", 0) == 0 ? recordProgress(entry) : ""; };
    }
    std::string flash(const char* kind, const char* file, const char* progress) const {
        return std::string("flash ") + kind + " " + kFw + file + " to 10.77.1.20 [" + progress + "]";
    }
};

TEST_F(ErasingUpgrade, ACameraThatLostItsIdentityGetsItBackAndTheRecordGoesOnlyOnceItIsItselfAgain) {
    // Found for the placeholder check, after the first reboot, without its identity after the images, and
    // as itself after the restore's reboot.
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kItself}};
    const UpgradeOutcome outcome = upgrade();
    EXPECT_TRUE(outcome.succeeded) << err;
    // The record was written before the first reboot and notes each image once it was stored.
    EXPECT_EQ(changes(),
              (Steps{"firmware name", "discover", "write 0xA3E8=0xAFFE", "discover", "sleep 2000", "firmware name",
                     flash("srec", "VX1000_2_13.srec", "started"), "firmware name",
                     flash("pof", "VX1000_2_13.pof", "srec"), "write 0xA3E8=0xAFFE", "discover", "sleep 2000",
                     "write 0xA808=0x0", "write 0xA404=0x1", "sleep 3000", "firmware name",
                     "write descriptor file " + kFw + "VX1000_2_13.xml as VX1000_2_13.xml",
                     // 4 s for the descriptor file, then the upgrade's own 5 s before the restart
                     "sleep 9000", "write 0xA3E8=0xAFFE", "discover", "sleep 2000",
                     // the proof, from a fresh answer, before the record goes
                     "discover"}));
    // The camera came back under the placeholder and got its old address; the restore wrote its identity.
    EXPECT_EQ(around.only({"force"}), (Steps{"force 003053000001 10.77.1.20", "force 102030400000 10.77.1.20",
                                             "force 003053000001 10.77.1.20"}));
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_2_13.srec\ndone\n\n" +
                       "programming VX1000_2_13.pof\ndone\n" + kRebooted +
                       "\nrestoring device information and sensor calibration data from file\n\n"
                       "programming VX1000_2_13.xml\ndone\n" + kRebooted + "\n");
    EXPECT_FALSE(recordThere());
    EXPECT_EQ(err, "");
    EXPECT_STREQ(outcome.camera->getMACAddress(), kMac);
    // The restore and the reboots under the placeholder are in the history; the reboot after the images is
    // noted under the MAC the camera had when it began.
    EXPECT_EQ(around.actions(), (Steps{"upgrade step: reboot||restarted", "upgrade step: program|" + kFw + "VX1000_2_13.srec|done",
                                       "upgrade step: program|" + kFw + "VX1000_2_13.pof|done",
                                       "upgrade step: reboot||restarted", "upgrade step: restore|" + std::string(kCalibration) + "|done",
                                       "upgrade step: program|" + kFw + "VX1000_2_13.xml|done",
                                       "upgrade step: reboot||restarted", "upgrade|" + kFw + "|done"}));
    EXPECT_EQ(around.history({4})[4], kPlaceholderMACText) << "the restore began on the erased camera";
    EXPECT_EQ(around.history({9})[4], std::to_string(kCalibrationFileSize));
}

TEST_F(ErasingUpgrade, ACameraThatKeptItsIdentityGetsOnlyItsSensorDataAndNoThirdReboot) {
    EXPECT_TRUE(upgrade().succeeded) << err;
    const Steps steps = changes();
    EXPECT_EQ(around.only({"write 0xA3E8"}).size(), 2u);
    EXPECT_EQ(around.only({"write 0xA404"}).size(), 0u) << "no device information written";
    EXPECT_EQ(steps[steps.size() - 2], "sleep 9000");
    EXPECT_EQ(steps.back(), "discover") << "the proof, from a fresh answer";
    EXPECT_NE(out.find("restoring sensor calibration data from file\n\n"), std::string::npos);
    EXPECT_FALSE(recordThere());
}

TEST_F(ErasingUpgrade, ARebootThatDidNotHappenStopsThePlanAndTheRecordStaysForTheNextRun) {
    around.probeAnswers = "NNNNNS";  // the first reboot goes through; after the images the camera never goes down
    const UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.refused);
    // Nothing after the reboot that did not happen: no search for the camera, no restore, no descriptor file.
    EXPECT_EQ(around.only({"write 0xA3E8"}).size(), 2u);
    EXPECT_EQ(around.only({"discover"}).size(), 2u) << "the placeholder check and the first reboot's";
    EXPECT_TRUE(around.only({"write 0xA808", "write descriptor"}).empty());
    EXPECT_GE(around.now, kRestartGiveUpMicroseconds) << "it was given its 30 s to go down";
    EXPECT_TRUE(recordThere());
    EXPECT_EQ(recordProgress(""), " [pof]");
    EXPECT_NE(err.find("the upgrade stops here; upgrade-003053000001.txt stays"), std::string::npos) << err;
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_2_13.srec\ndone\n\n" +
                       "programming VX1000_2_13.pof\ndone\n\nrebooting device - please wait\n")
        << "no final line after a stop";
    EXPECT_EQ(around.actions(), (Steps{"upgrade step: reboot||restarted", "upgrade step: program|" + kFw + "VX1000_2_13.srec|done",
                                       "upgrade step: program|" + kFw + "VX1000_2_13.pof|done",
                                       "upgrade step: reboot||did not restart", "upgrade|" + kFw + "|stopped"}));
}

TEST_F(ErasingUpgrade, ACameraThatComesBackAsAnotherIsAFailureAndTheRecordStays) {
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kErased}};
    const UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_NE(err.find("the camera came back as 102030400000"), std::string::npos) << err;
    EXPECT_EQ(around.actions().back(), "upgrade|" + kFw + "|failed");
}

TEST_F(ErasingUpgrade, ARestoreWordThatNeverTakesKeepsTheRecordAndTheNextRunMakesOnlyTheRestoreAgain) {
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kItself}};
    // Calibration entry 7 is read for the file, then refused every time.
    const uint32_t entry7 = kRegCalibrationTable + 28;
    around.answers[entry7] = {{0}, {kRefused}};
    UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_EQ(recordProgress(""), " [restore]");
    EXPECT_EQ(std::count(around.log.begin(), around.log.end(), "write 0xA81C=0x0 (status 36863)"), 3) << "three tries";
    EXPECT_NE(err.find("1 writes to the camera failed"), std::string::npos) << err;
    EXPECT_NE(err.find("these words do not read back as the restore wrote them: 0xA81C: upgrade-003053000001.txt stays"),
              std::string::npos)
        << err;
    // Standard output is the upgrade's as ever: the device information was whole and went into the camera.
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_2_13.srec\ndone\n\n" +
                       "programming VX1000_2_13.pof\ndone\n" + kRebooted +
                       "\nrestoring device information and sensor calibration data from file\n\n"
                       "programming VX1000_2_13.xml\ndone\n" + kRebooted + "\n");

    // The camera takes the word again: the same command makes only the restore (and the descriptor file).
    around.answers[entry7] = {{0}};
    around.discoveries = {{kItself}};
    around.log.clear();
    outcome = upgrade(around.cameras().at(0));
    EXPECT_TRUE(outcome.succeeded) << err;
    EXPECT_FALSE(recordThere());
    EXPECT_EQ(outcome.resumedMAC, kMac);
    EXPECT_TRUE(around.only({"flash", "write 0xA3E8"}).empty()) << "no image, no restart";
    EXPECT_EQ(around.only({"write 0xA81C"}), (Steps{"write 0xA81C=0x0"}));
    EXPECT_EQ(around.only({"write 0xA404"}).size(), 1u) << "the device information as the pending restore had it";
    EXPECT_NE(err.find("the restore of the upgrade of 003053000001 is not finished"), std::string::npos) << err;
    EXPECT_EQ(out, "full upgrade\nrestoring device information and sensor calibration data from file\n\n"
                   "programming VX1000_2_13.xml\ndone\n\n");
}

TEST_F(ErasingUpgrade, ACameraThatTakesNoSessionForItsRebootStopsThePlanAndTheRecordStays) {
    // Another host holds it once the .pof is stored: the erase waits for whatever restart comes next.
    around.openResults = {0, 0, 0, 0, 0, 0, 0, kRefused};
    const UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_EQ(recordProgress(""), " [pof]");
    EXPECT_TRUE(around.only({"write 0xA808", "write descriptor"}).empty()) << "nothing after the reboot that did not happen";
    EXPECT_NE(err.find("the upgrade stops here; upgrade-003053000001.txt stays: run the same command again once the "
                       "camera takes a session again"),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "full upgrade\n" + kRebooted + "\nprogramming VX1000_2_13.srec\ndone\n\n" +
                       "programming VX1000_2_13.pof\ndone\nconnect failed\n");
}

TEST_F(ErasingUpgrade, ALostDiscoveryAnswerIsNoProofEitherWay) {
    // The first pass for the proof loses the camera's answer; the next one has it.
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kItself}, {}, {kItself}};
    const UpgradeOutcome outcome = upgrade();
    EXPECT_TRUE(outcome.succeeded) << err;
    EXPECT_FALSE(recordThere());
    EXPECT_EQ(err, "");
}

TEST_F(ErasingUpgrade, TheRecordStaysWhenTheFreshAnswerAfterTheLastRebootIsNotTheCameraItself) {
    const SeenCamera otherSerial{"VX1000", kMac, kAddress, "99999"};
    around.discoveries = {{kItself}, {kItself}, {kErased}, {kItself}, {otherSerial}};
    const UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_NE(err.find("the camera answers as 003053000001 but with serial number \"99999\", not \"21001\""),
              std::string::npos)
        << err;
}

TEST_F(ErasingUpgrade, NothingIsChangedWhileAnotherCameraHasLostItsIdentityOrTheCalibrationFileIsMissing) {
    // Another camera on the network shows the placeholder: ours could not be told from it afterwards.
    around.discoveries = {{kItself, {"VX2500", kPlaceholderMACText, 0x0A4D0115, ""}}};
    UpgradeOutcome outcome = upgrade();
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\nCamera without serial number in network, can not proceed\n");
    EXPECT_TRUE(around.only({"write", "flash"}).empty());
    EXPECT_FALSE(recordThere());

    // The calibration file could not be saved: nothing would bring the identity back.
    fs::remove(kCalibration);
    around.discoveries.clear();
    around.answers[0xA418] = {{kRefused}};
    outcome = upgrade(around.cameras().at(0));
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\ncalibration file missing, can not proceed\n");
    EXPECT_NE(err.find("calibration file vx1000_21001.conf not written"), std::string::npos) << err;
    EXPECT_FALSE(recordThere());
}

// A camera that shows the placeholder when the upgrade starts: an earlier run was interrupted.
struct InterruptedUpgrade : ErasingUpgrade {
    void SetUp() override {
        ErasingUpgrade::SetUp();
        std::ofstream(kCalibration, std::ios::binary) << std::string(kCalibrationFileSize, '\0');
        around.discoveries = {{kErased}};
        erased = around.add(kErased);
    }
    void record(UpgradeProgress progress) {
        UpgradeRecord r{"VX1000", kMac, "21001", "10.77.1.20", kFw, "VX1000_2_13.srec", "VX1000_2_13.pof",
                        "VX1000_2_13.xml", kCalibration, progress};
        std::string reason;
        ASSERT_TRUE(writeUpgradeRecord(r, reason)) << reason;
    }
    Camera* erased = nullptr;
};

TEST_F(InterruptedUpgrade, IsFinishedFromItsRecordWhereItStopped) {
    record(UpgradeProgress::PofProgrammed);
    around.discoveries = {{kErased}, {kItself}};
    const UpgradeOutcome outcome = upgrade(erased);
    EXPECT_TRUE(outcome.succeeded) << err;
    EXPECT_EQ(outcome.resumedMAC, kMac);
    EXPECT_EQ(outcome.resumedSerial, "21001");
    // Both images were stored: the restore is next. No calibration file is saved from an erased camera.
    EXPECT_EQ(changes(), (Steps{"firmware name", "discover", "write 0xA808=0x0", "write 0xA404=0x1", "sleep 3000",
                                "firmware name", "write descriptor file " + kFw + "VX1000_2_13.xml as VX1000_2_13.xml",
                                "sleep 9000", "write 0xA3E8=0xAFFE", "discover", "sleep 2000", "discover"}));
    // A save reads the device information's tail; nothing was saved. The calibration table's first entry is
    // read to tell which record is the camera's, then as the restore reads back what it wrote and once more
    // for the proof after the last reboot.
    EXPECT_TRUE(around.only({"readmem 0xA470"}).empty()) << "nothing was saved";
    EXPECT_EQ(around.only({"read 0xA800"}).size(), 3u);
    EXPECT_EQ(around.actions(), (Steps{"upgrade step: restore|" + std::string(kCalibration) + "|done",
                                       "upgrade step: program|" + kFw + "VX1000_2_13.xml|done",
                                       "upgrade step: reboot||restarted", "upgrade resumed|" + kFw + "|done"}));
    EXPECT_FALSE(recordThere());
    EXPECT_NE(err.find("finishing the interrupted upgrade of 003053000001 (VX1000, serial number \"21001\")"),
              std::string::npos)
        << err;
}

TEST_F(InterruptedUpgrade, ProgramsTheImagesAgainUnlessBothWereStored) {
    record(UpgradeProgress::SrecProgrammed);
    around.discoveries = {{kErased}, {kErased}, {kErased}, {kItself}};
    EXPECT_TRUE(upgrade(erased).succeeded) << err;
    EXPECT_EQ(around.only({"flash"}), (Steps{flash("srec", "VX1000_2_13.srec", "srec"), flash("pof", "VX1000_2_13.pof", "srec")}));
}

TEST_F(InterruptedUpgrade, IsRefusedWithoutTouchingTheCameraWhenNoRecordOrNoCalibrationFileFits) {
    // No record at all.
    UpgradeOutcome outcome = upgrade(erased);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\nCamera without serial number in network, can not proceed\n");
    EXPECT_NE(err.find("no upgrade record in this folder fits it"), std::string::npos) << err;
    EXPECT_TRUE(around.only({"write", "flash"}).empty());

    // A record whose calibration file is not whole.
    record(UpgradeProgress::PofProgrammed);
    std::ofstream(kCalibration, std::ios::binary) << "short";
    outcome = upgrade(around.cameras().at(0));
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\ncalibration file missing, can not proceed\n");
    EXPECT_TRUE(around.only({"write", "flash"}).empty());
    EXPECT_TRUE(recordThere());
}

TEST_F(FullUpgrade, WhatEndsItEarly) {
    EXPECT_EQ(upgrade(nullptr).camera, nullptr);
    EXPECT_EQ(out, "nothing selected\n");

    around.openResults = {-3};
    EXPECT_FALSE(upgrade().succeeded);
    EXPECT_EQ(out, "full upgrade\nconnect failed\n");
    EXPECT_EQ(around.log, Steps{"open 003053000001 fails"});

    // The folder is read only after the calibration file was saved.
    fs::remove_all("fw");
    around.log.clear();
    UpgradeOutcome outcome = upgrade();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\ndirectory doesn't exist\n\n");
    EXPECT_TRUE(fs::exists(kCalibration));

    fs::create_directories("fw");
    files({"VX1000_1_2.xml", "VX1000_1_2.pof", "VX2500_1_2.bin"});
    outcome = upgrade();
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(out, "full upgrade\n\nfactory calibration file already exists\nno valid firmware files found\n\n");
    EXPECT_TRUE(around.only({"write", "flash"}).empty());
    EXPECT_TRUE(around.actions().empty()) << "nothing was written to the camera";
}

TEST_F(FullUpgrade, ACameraOutsideItsAdaptersSubnetIsMovedIntoItFirst) {
    Camera* far = around.add({"VX1000", "00305300000f", 0xC0A83207, "21002"});  // 192.168.50.7
    around.draws = {41};
    around.echoAnswers = "NY";
    fs::remove_all("fw");
    upgrade(far);
    EXPECT_EQ(out, "full upgrade\n\ninvalid network settings - forcing ip\nsuccessful\ndirectory doesn't exist\n\n");
    EXPECT_EQ(around.only({"force", "open"})[0], "force 00305300000f 10.77.1.42");
    EXPECT_EQ(around.history({4, 6, 7, 11}), (Steps{"00305300000f|192.168.50.7|force address|to 10.77.1.42 done"}));

    around.echoAnswers = "N";  // it does not answer at its new address
    upgrade(around.add({"VX1000", "00305300000e", 0xC0A83208, "21003"}));
    EXPECT_EQ(out, "full upgrade\n\ninvalid network settings - forcing ip\nfailed\n\nabort\n");
    EXPECT_EQ(around.history({4, 7, 11}).back(), "00305300000e|force address|to 10.77.1.42 not answering");
}

TEST(CalibrationFileName, SafeNamesStayAsTheyAreAndHostileOnesStayInTheFolder) {
    struct Case {
        const char* model;
        const char* serial;
        const char* name;
    };
    const Case cases[] = {
        {"ABC-1", "12345", "abc-1_12345.conf"},
        {"VX-1000", "", "vx-1000_.conf"},
        {"", "", "_.conf"},
        {"VX 1000 (rev. B)", "A.01", "vx 1000 (rev. b)_a.01.conf"},
        {"VX", "../x", "vx_.._x.conf"},
        {"VX", "a/b", "vx_a_b.conf"},
        {"../../etc/passwd", "1", ".._.._etc_passwd_1.conf"},
        {"C:\\cam", "1", "c__cam_1.conf"},
        {"VX", "a*b?c\"d<e>f|g", "vx_a_b_c_d_e_f_g.conf"},
        {"VX\t1", "\x01\x7f", "vx_1___.conf"},
    };
    for (const Case& c : cases) {
        const auto name = calibrationFileNameFor(c.model, c.serial);
        ASSERT_TRUE(name.has_value()) << c.model << " " << c.serial;
        EXPECT_STREQ(name->c_str(), c.name);
    }
}

}  // namespace
