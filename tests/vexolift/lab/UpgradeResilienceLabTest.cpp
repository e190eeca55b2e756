// A full upgrade that nothing can break, with the real program against emulated cameras: the program killed
// or the power cut at each step of an upgrade that erases the camera's identity and the same command run
// again; cameras that lost their identity; a camera that answers for a while after the reboot command or never
// goes down; a fleet whose list changes under the walk; late flash-loader replies; two releases in one
// folder; an unreadable First URL; hostile camera texts on the console.
#include "LabCameras.h"
#include "procedures/Calibration.h"
#include "procedures/UpgradeRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using labtest::afterPrompt;
using labtest::camera;
using labtest::fileBytes;
using labtest::logLines;
using labtest::pattern;
using labtest::pofFile;
using labtest::srecFile;
using labtest::recordFromCamsim;
using labtest::text;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;

const std::string kCalibrationFile = "vx-1000_21001.conf";

// A camera whose ".pof" image erases the device information and the calibration table and gives it a new
// version (a new build number, so a discovery sees a new object for it).
std::string erasingCamera(const std::string& name, const std::string& mac, const std::string& ip,
                          const std::string& serial, const std::string& extra = "") {
    return camera(name, mac, ip, "VX-1000",
                  "serial = " + serial +
                      "\ndevice_info = 7,8,9,10,11,12\ncalibration = 101,102,103,104,105,106,107,108\n"
                      "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\n"
                      "flash.pof.device_version = 2.0.7\n" +
                      extra);
}

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

using labtest::waitUntilIdle;

std::string fileText(const std::string& path) {
    const Bytes bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Resilience : labtest::UpgradeLab {
    // The firmware of the erasing cameras: one release, case C.
    void putRelease() {
        put("VX1000_2_0.srec", srec);
        put("VX1000_2_0.pof", pof);
        put("VX1000_2_0.xml", xml);
    }
    std::vector<std::string> upgradeArgs() const { return {"-d", "-s", "-p" + firmware, "-a"}; }

    // What a camera holds once its upgrade is finished: the new images and descriptor file, its own identity,
    // its device information and calibration as before (entry 2 is always written 0).
    void expectUpgraded(const Lab& lab, const std::string& name, const std::string& mac, const std::string& serial,
                        const std::vector<uint32_t>& calibrationBefore) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lab.flashImage(name, "srec"), srec);
        EXPECT_EQ(lab.flashImage(name, "pof"), pof);
        EXPECT_EQ(lab.readMemory(name, 0x10000, static_cast<uint32_t>(xml.size())), xml);
        const auto state = lab.state(name);
        EXPECT_EQ(state.at("mac"), mac);
        EXPECT_EQ(state.at("serial"), serial);
        EXPECT_EQ(state.at("device_version"), "2.0.7");
        EXPECT_EQ(lab.readRegister(name, 0xA418), 7u);
        EXPECT_EQ(lab.readRegister(name, 0xA46C), 12u);
        for (uint32_t i = 0; i < calibrationBefore.size(); ++i)
            EXPECT_EQ(lab.readRegister(name, 0xA800 + 4 * i), i == 2 ? 0u : calibrationBefore[i]) << "entry " << i;
    }
    static std::vector<uint32_t> calibrationOf(const Lab& lab, const std::string& name) {
        std::vector<uint32_t> words;
        for (uint32_t a = 0xA800; a < 0xA820; a += 4) words.push_back(lab.readRegister(name, a));
        return words;
    }

    const Bytes srec = srecFile(6000, 7), pof = pofFile(5000, 8), xml = text("<camera>v2</camera>");
};

// Where a run is cut short: after the nth appearance of a text on standard output.
struct Cut {
    const char* name;
    const char* after;  // this text ...
    int nth;            // ... for the nth time
    bool powerCut;      // cut the camera's power there (and let the program go on), or kill the program
};

// gtest names the cell; its bytes say nothing.
void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

const Cut kCuts[] = {
    {"KilledAtTheFirstReboot", "rebooting device - please wait", 1, false},
    {"KilledWhileProgrammingTheSrec", "programming VX1000_2_0.srec\n", 1, false},
    {"KilledWhileProgrammingThePof", "programming VX1000_2_0.pof\n", 1, false},
    {"KilledAfterThePofBeforeItsReboot", "programming VX1000_2_0.pof\ndone\n", 1, false},
    {"KilledOnceTheCameraCameBackErased", "device powered up successful\n", 2, false},
    {"KilledWhileRestoring", "restoring device information", 1, false},
    {"KilledWhileWritingTheDescriptor", "programming VX1000_2_0.xml\n", 1, false},
    {"KilledWhileTheDescriptorSettles", "programming VX1000_2_0.xml\ndone\n", 1, false},
    {"KilledAtTheLastReboot", "rebooting device - please wait", 3, false},
    {"PowerCutWhileProgrammingTheSrec", "programming VX1000_2_0.srec\n", 1, true},
    {"PowerCutWhileRestoring", "restoring device information", 1, true},
    {"PowerCutWhileWritingTheDescriptor", "programming VX1000_2_0.xml\n", 1, true},
    {"PowerCutAtTheLastReboot", "rebooting device - please wait", 3, true},
};

struct Interrupted : Resilience, ::testing::WithParamInterface<Cut> {};

// Whatever the cut, the same command run again finishes the job: the camera ends upgraded with its own MAC
// address, serial number and calibration, the factory calibration file is never overwritten, no file is
// saved from the erased camera, and the upgrade record is gone.
TEST_P(Interrupted, TheSameCommandAgainFinishesTheUpgrade) {
    SKIP_WITHOUT_LAB();
    const Cut cut = GetParam();
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001"));
    makeFolders(lab);
    putRelease();
    const std::vector<uint32_t> calibration = calibrationOf(lab, "cam");
    const Bytes factory = recordFromCamsim(lab, "cam");

    {
        auto args = upgradeArgs();
        args.insert(args.begin(), vexo::lab::binary("vexolift"));
        auto program = lab.start(args, work);
        program->sendInput("1\n\n");
        bool reached = false;
        for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
            if (count(program->output(), cut.after) >= static_cast<size_t>(cut.nth)) {
                reached = true;
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(reached) << program->output();
        if (cut.powerCut) {
            lab.powerCycle("cam", 1500);
            const auto first = program->wait(240s);
            EXPECT_FALSE(first.timedOut) << "the program must not hang after a power cut\n" << first.out << first.err;
        } else {
            program->wait(0ms);
        }
    }
    ASSERT_EQ(fileBytes(work + "/" + kCalibrationFile), factory);

    waitUntilIdle(lab, "cam");
    const auto again = run(lab, upgradeArgs(), "1\n\n", 240s);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    expectUpgraded(lab, "cam", "00:30:53:00:00:01", "21001", calibration);
    EXPECT_EQ(fileBytes(work + "/" + kCalibrationFile), factory) << "the factory file was overwritten";
    EXPECT_EQ(entriesOf(work), (std::vector<std::string>{"vexolift-history.csv", "vexolift.log", kCalibrationFile}))
        << "no record stays, no file is saved from the erased camera";
}

INSTANTIATE_TEST_SUITE_P(CaseC, Interrupted, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

TEST_F(Resilience, AnErasedCameraIsFinishedFromItsRecordWithItsFilesAndNoCalibrationIsSavedFromIt) {
    SKIP_WITHOUT_LAB();
    // The camera lost its identity in an earlier run; its record names the release of that run, and the
    // firmware name the new image gave it (VX10) would find no release of it in the folder.
    Lab lab(erasingCamera("cam", "10:20:30:40:00:00", "10.77.1.20", "", "firmware_name = VX10") +
            camera("other", "00:30:53:00:00:02", "10.77.1.21", "VX-1000", "serial = 21002"));
    makeFolders(lab);
    putRelease();
    put("VX1000_2_1.xml", text("<camera>not this one</camera>"));
    // The camera's factory file, and two records: its own and one of a camera that is on the network.
    {
        std::vector<uint8_t> factory(kCalibrationFileSize, 0);
        byteorder::storeLE32(factory, 0, 0x0030);
        byteorder::storeLE32(factory, 4, 0x53000001);
        std::copy_n("21001", 5, factory.begin() + 20);
        for (int i = 0; i < 8; ++i) byteorder::storeLE32(factory, kCalibrationTableOffset + 4 + 8 * i, 101 + i);
        for (int i = 0; i < 6; ++i)
            byteorder::storeLE32(factory, i < 3 ? 8 + 4 * i : 84 + 4 * (i - 3), static_cast<uint32_t>(7 + i));
        std::ofstream(work + "/" + kCalibrationFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(factory.data()), static_cast<std::streamsize>(factory.size()));
    }
    const UpgradeRecord own{"VX-1000", "003053000001", "21001", "10.77.1.20", firmware + "/",
                            "VX1000_2_0.srec", "VX1000_2_0.pof", "VX1000_2_0.xml", kCalibrationFile,
                            UpgradeProgress::PofProgrammed};
    UpgradeRecord others = own;
    others.mac = "003053000002";
    others.serial = "21002";
    for (const UpgradeRecord& record : {own, others})
        std::ofstream(work + "/" + upgradeRecordFileName(record.mac)) << formatUpgradeRecord(record);

    const auto r = runOn(lab, "102030400000", upgradeArgs());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(afterPrompt(r.out),
              "path set to " + firmware + "\n\nfull upgrade\n"
              "restoring device information and sensor calibration data from file\n\n"
              "programming VX1000_2_0.xml\ndone\n\nrebooting device - please wait\ndevice powered up successful\n\n"
              "\npress ENTER to continue\n");
    EXPECT_NE(r.err.find("finishing the interrupted upgrade of 003053000001"), std::string::npos) << r.err;
    EXPECT_EQ(lab.readMemory("cam", 0x10000, static_cast<uint32_t>(xml.size())), xml) << "the record's release";
    EXPECT_EQ(lab.state("cam").at("mac"), "00:30:53:00:00:01");
    EXPECT_EQ(lab.state("cam").at("serial"), "21001");
    EXPECT_TRUE(logLines(lab, "cam", {"flash-srec"}).empty()) << "both images were stored: nothing programmed again";
    EXPECT_FALSE(fs::exists(work + "/upgrade-003053000001.txt"));
    EXPECT_TRUE(fs::exists(work + "/upgrade-003053000002.txt")) << "another camera's record is left alone";
    EXPECT_FALSE(fs::exists(work + "/vx-1000_.conf")) << "no calibration file from the erased camera";
}

TEST_F(Resilience, TwoErasedCamerasOfOneModelAreNeverGuessedBetween) {
    SKIP_WITHOUT_LAB();
    Lab lab(erasingCamera("a", "10:20:30:40:00:00", "10.77.1.20", "") +
            erasingCamera("b", "10:20:30:40:00:00", "10.77.1.21", "") +
            camera("c", "00:30:53:00:00:03", "10.77.1.22", "VX-1000", "serial = 21003"));
    makeFolders(lab);
    putRelease();
    for (const char* mac : {"003053000001", "003053000002"}) {
        const UpgradeRecord record{"VX-1000", mac, "2100", "10.77.1.20", firmware + "/", "VX1000_2_0.srec",
                                   "VX1000_2_0.pof", "VX1000_2_0.xml", "vx-1000_2100.conf", UpgradeProgress::PofProgrammed};
        std::ofstream(work + "/" + upgradeRecordFileName(mac)) << formatUpgradeRecord(record);
    }
    const auto before = entriesOf(work);

    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(afterPrompt(r.out).find("full upgrade\n\nCamera without serial number in network, can not proceed\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("2 cameras show the MAC address 102030400000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("upgrade-003053000001.txt"), std::string::npos) << "the candidates are listed\n" << r.err;

    // The fleet: each camera tried once, the erased ones first; none is touched.
    r = run(lab, {"-p" + firmware, "-mVX-1000"}, "\n", 180s);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(count(r.out, "Camera without serial number in network, can not proceed"), 3u) << r.out;
    EXPECT_NE(r.err.find("upgrade of 3 cameras of model \"VX-1000\":\n"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, " refused\n"), 3u) << r.err;
    EXPECT_NE(r.err.find("  003053000003 \"21003\" refused\n"), std::string::npos) << r.err;
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_TRUE(logLines(lab, name, {"\"event\":\"reboot\""}).empty()) << name;
        EXPECT_TRUE(logLines(lab, name, {"flash-"}).empty()) << name;
    }
    auto after = entriesOf(work);
    after.erase(std::remove(after.begin(), after.end(), "vx-1000_21003.conf"), after.end());
    after.erase(std::remove(after.begin(), after.end(), "vexolift.log"), after.end());
    EXPECT_EQ(after, before) << "no calibration file of an erased camera, the records as they were";
}

TEST_F(Resilience, TheFleetUpgradesEachCameraExactlyOnceWhileItsListChanges) {
    SKIP_WITHOUT_LAB();
    // Three erasing cameras: every reboot gives one a new object (a new build number, the placeholder MAC).
    Lab lab(erasingCamera("a", "00:30:53:00:00:0a", "10.77.1.20", "21010") +
            erasingCamera("b", "00:30:53:00:00:0b", "10.77.1.21", "21011") +
            erasingCamera("c", "00:30:53:00:00:0c", "10.77.1.22", "21012") +
            camera("z", "00:30:53:00:00:0f", "10.77.1.23", "VX-2000", "serial = 3"));
    makeFolders(lab);
    putRelease();
    const auto calibration = calibrationOf(lab, "a");
    const auto r = run(lab, {"-p" + firmware, "-mvx-1000"}, "\n", 400s);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The summary lists the cameras in the order they answered the first discovery, which the three erased
    // cameras answering together do not keep from run to run.
    EXPECT_NE(r.err.find("upgrade of 3 cameras of model \"vx-1000\":\n"), std::string::npos) << r.err;
    for (const char* line : {"  00305300000a \"21010\" upgraded\n", "  00305300000b \"21011\" upgraded\n",
                             "  00305300000c \"21012\" upgraded\n"})
        EXPECT_EQ(count(r.err, line), 1u) << line << r.err;
    const std::tuple<const char*, const char*, const char*> cameras[] = {
        {"a", "00:30:53:00:00:0a", "21010"}, {"b", "00:30:53:00:00:0b", "21011"}, {"c", "00:30:53:00:00:0c", "21012"}};
    for (const auto& [name, mac, serial] : cameras) {
        expectUpgraded(lab, name, mac, serial, calibration);
        EXPECT_EQ(logLines(lab, name, {"flash-srec", "\"cmd\":\"begin\""}).size(), 1u) << name << ": exactly once";
        EXPECT_EQ(logLines(lab, name, {"\"event\":\"reboot\""}).size(), 3u) << name;
    }
    EXPECT_TRUE(logLines(lab, "z", {"\"event\":\"reboot\""}).empty());
}

TEST_F(Resilience, ACameraThatAnswersForAWhileAfterTheRebootCommandIsUpgraded) {
    SKIP_WITHOUT_LAB();
    // It goes on answering for 2 s with its old identity; only once it was seen gone does it count as restarted.
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001", "reboot_linger_ms = 2000"));
    makeFolders(lab);
    putRelease();
    const auto calibration = calibrationOf(lab, "cam");
    const auto r = run(lab, upgradeArgs(), "1\n\n", 240s);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    expectUpgraded(lab, "cam", "00:30:53:00:00:01", "21001", calibration);
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 3u);
    EXPECT_EQ(entriesOf(work), (std::vector<std::string>{"vexolift-history.csv", "vexolift.log", kCalibrationFile}));
}

TEST_F(Resilience, ACameraThatNeverGoesDownIsAFailedRebootAndTheUpgradeStopsThere) {
    SKIP_WITHOUT_LAB();
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001", "reboot_linger_ms = 60000"));
    makeFolders(lab);
    putRelease();
    const auto r = run(lab, upgradeArgs(), "1\n\n", 120s);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the camera 003053000001 still answers 30 s after the reboot command: it did not restart"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("upgrade-003053000001.txt stays"), std::string::npos) << r.err;
    EXPECT_EQ(afterPrompt(r.out), "path set to " + firmware + "\n\nfull upgrade\n\nrebooting device - please wait\n"
                                  "\npress ENTER to continue\n");
    EXPECT_TRUE(logLines(lab, "cam", {"flash-"}).empty()) << "nothing was programmed into a camera that did not restart";
    EXPECT_TRUE(fs::exists(work + "/upgrade-003053000001.txt"));
}

// A fault of the camera or the link during one upgrade: once the camera has power and link, the upgrade ends
// upgraded and whole after at most one more run of the same command, and no record goes without proof.
struct CameraFault {
    const char* name;
    const char* extra;                            // configuration lines of the camera
    std::function<void(const Lab&)> set;          // switched on before the first run
    bool firstRunFinishes;                        // the first run alone must end it; else it may, or leave the record
};

void PrintTo(const CameraFault& fault, std::ostream* out) { *out << fault.name; }

const CameraFault kFaults[] = {
    // The power blips for a second right after an image is stored, once the program saw it stored: as it
    // opens its next session (for the .pof, or for the reboot after it). That boot, after the .pof, erases the
    // camera. (A blip while the camera still stores the image leaves the program's completion poll waiting
    // for its time limit.)
    {"PowerBlipAfterTheSrecIsStored", "",
     [](const Lab& lab) { lab.faultsAfter("cam", "stored-srec", "cut_power_after=session:1000"); }, false},
    {"PowerBlipAfterThePofIsStored", "",
     [](const Lab& lab) { lab.faultsAfter("cam", "stored-pof", "cut_power_after=session:1000"); }, false},
    // Another host holds the control channel for 3 s while the erasing image waits for a restart.
    {"AnotherHostHoldsTheCameraWhileTheEraseIsPending", "",
     [](const Lab& lab) { lab.holdControl("cam", "exclusive", 3000, false, "stored-pof"); }, false},
    // Every probe answer is lost and the camera answers for 1.5 s after each reboot command: only its
    // privilege reads tell when it restarted.
    {"ProbeAnswersLostAndTheCameraGoesDownLate", "reboot_linger_ms = 1500\n",
     [](const Lab& lab) { lab.loseShare("cam", "probe", 1.0); }, true},
    // A calibration word is refused once: made again, read back, done.
    {"ARestoreWriteFailsOnce", "", [](const Lab& lab) { lab.failWrites("cam", 0xA81C, 1); }, true},
    // (A word refused every time: its own test below.)
};

struct Faulted : Resilience, ::testing::WithParamInterface<CameraFault> {};

TEST_P(Faulted, TheCameraEndsUpgradedAndWholeAfterAtMostOneMoreRun) {
    SKIP_WITHOUT_LAB();
    const CameraFault fault = GetParam();
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001", fault.extra));
    makeFolders(lab);
    putRelease();
    const std::vector<uint32_t> calibration = calibrationOf(lab, "cam");
    fault.set(lab);

    const auto first = run(lab, upgradeArgs(), "1\n\n", 240s);
    ASSERT_FALSE(first.timedOut) << first.out << first.err;
    const bool recordLeft = fs::exists(work + "/upgrade-003053000001.txt");
    if (fault.firstRunFinishes) {
        EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    }
    if (!recordLeft) {
        // Without its record nothing could repair the camera: it must be whole, and stay whole through the
        // next restart (no erasing image waiting for it).
        waitUntilIdle(lab, "cam");
        lab.powerCycle("cam", 300);
        waitUntilIdle(lab, "cam");
    }
    if (first.exitCode == 0) {
        EXPECT_FALSE(recordLeft) << first.err;
        expectUpgraded(lab, "cam", "00:30:53:00:00:01", "21001", calibration);
    } else {
        EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
    }
    if (recordLeft) {
        // Not finished: standard error says why and what to run.
        EXPECT_NE(first.err.find("run the same command again"), std::string::npos) << first.err;
    } else {
        // The record went: only because the camera is itself again, with what the restore wrote (an image
        // that failed to go in is for the next run).
        const auto state = lab.state("cam");
        EXPECT_EQ(state.at("mac"), "00:30:53:00:00:01") << "no record goes without proof\n" << first.err;
        EXPECT_EQ(state.at("serial"), "21001");
        EXPECT_EQ(lab.readRegister("cam", 0xA46C), 12u);
        for (uint32_t i = 0; i < calibration.size(); ++i)
            EXPECT_EQ(lab.readRegister("cam", 0xA800 + 4 * i), i == 2 ? 0u : calibration[i]) << "entry " << i;
    }
    // Never FORCEIP in a loop: one per restart.
    EXPECT_LE(logLines(lab, "cam", {"\"step\":\"forceip\""}).size(), 6u);

    if (first.exitCode != 0) {
        lab.clearFaults("cam");
        waitUntilIdle(lab, "cam");
        const auto again = run(lab, upgradeArgs(), "1\n\n", 240s);
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    }
    expectUpgraded(lab, "cam", "00:30:53:00:00:01", "21001", calibration);
    EXPECT_EQ(entriesOf(work), (std::vector<std::string>{"vexolift-history.csv", "vexolift.log", kCalibrationFile}))
        << "the record goes once the camera proved the upgrade finished";
}

INSTANTIATE_TEST_SUITE_P(CaseC, Faulted, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<CameraFault>& info) { return std::string(info.param.name); });

TEST_F(Resilience, ARestoreThatNeverTakesIsListedAndOnlyTheRestoreIsMadeAgain) {
    SKIP_WITHOUT_LAB();
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001"));
    makeFolders(lab);
    putRelease();
    const auto calibration = calibrationOf(lab, "cam");
    lab.failWrites("cam", 0xA81C, 0);
    const auto first = run(lab, upgradeArgs(), "1\n\n", 240s);
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_NE(first.err.find("1 writes to the camera failed"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("these words do not read back as the restore wrote them: 0xA81C"), std::string::npos)
        << first.err;
    EXPECT_NE(fileText(work + "/upgrade-003053000001.txt").find("\ndone=restore\n"), std::string::npos);
    EXPECT_EQ(lab.state("cam").at("mac"), "00:30:53:00:00:01") << "the identity itself went back";

    lab.clearFaults("cam");
    waitUntilIdle(lab, "cam");
    const size_t logFrom = lab.commandLog("cam").size();
    const auto again = run(lab, upgradeArgs(), "1\n\n", 240s);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(afterPrompt(again.out), "path set to " + firmware + "\n\nfull upgrade\n"
                                      "restoring device information and sensor calibration data from file\n\n"
                                      "programming VX1000_2_0.xml\ndone\n\n\npress ENTER to continue\n");
    EXPECT_TRUE(logLines(lab, "cam", {"flash-"}, logFrom).empty()) << "no image programmed again";
    EXPECT_TRUE(logLines(lab, "cam", {"\"event\":\"reboot\""}, logFrom).empty()) << "no restart";
    expectUpgraded(lab, "cam", "00:30:53:00:00:01", "21001", calibration);
    EXPECT_FALSE(fs::exists(work + "/upgrade-003053000001.txt"));
}

TEST_F(Resilience, ALateBinReplyIsNeverTakenForTheAnswerToTheNextChunk) {
    SKIP_WITHOUT_LAB();
    // Every reply leaves 250 ms late, after the 200 ms try: each chunk is answered twice, once per try.
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "fault.flash_delay_ms = 250"));
    makeFolders(lab);
    const Bytes bin = pattern(5000, 3);
    put("VX1000_3_0.bin", bin);
    const auto r = run(lab, {"-d", "-s", "-u" + firmware + "/VX1000_3_0.bin"}, "1\n\n", 180s);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("programming VX1000_3_0.bin\ndone\n"), std::string::npos) << r.out;
    EXPECT_EQ(lab.flashImage("cam", "bin"), bin);
}

TEST_F(Resilience, FromTwoReleasesEveryFileComesFromTheNewest) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 5"));
    makeFolders(lab);
    const Bytes newBin = pattern(900, 1), oldBin = pattern(800, 2);
    const Bytes newXml = text("<camera>2.13</camera>"), oldXml = text("<camera>2.9</camera>");
    // Listed byte-wise, 2_13 comes before 2_9: a choice by listing order would mix them.
    put("VX1000_2_13.bin", newBin);
    put("VX1000_2_13.xml", newXml);
    put("VX1000_2_9.bin", oldBin);
    put("VX1000_2_9.xml", oldXml);
    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("programming VX1000_2_13.bin\ndone\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("programming VX1000_2_13.xml\ndone\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the firmware folder holds 2 releases for VX1000 (VX1000_2_13, VX1000_2_9): taking VX1000_2_13"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lab.flashImage("cam", "bin"), newBin);
    EXPECT_EQ(lab.readMemory("cam", 0x10000, static_cast<uint32_t>(newXml.size())), newXml);

    // The newest lacks its descriptor file: it is not taken from the older release.
    fs::remove(firmware + "/VX1000_2_13.xml");
    r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("no valid firmware files found\n"), std::string::npos) << r.out;
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 2u) << "only the first upgrade rebooted";
}

TEST_F(Resilience, AnUnreadableFirstURLIsNoSuccessAndCameraTextsCannotSteerTheTerminal) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX\x1b[2J\x07", "fault.error = 0x0200"));
    makeFolders(lab);
    const auto r = run(lab, {"-d", "-s", "-v"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("1) VX?[2J? v1.0.100"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(afterPrompt(r.out), "Filename: \nAddress: 0x00000000\nLength: 0\nXML file length valid\n"
                                  "no action necessary\ndone\n\n\npress ENTER to continue\n");
    EXPECT_NE(r.err.find("the camera's descriptor location (First URL) could not be read"), std::string::npos) << r.err;
}

}  // namespace
