// The full upgrade, the fleet upgrade and the descriptor check with the real program against emulated
// cameras: each kind of upgrade, what is refused, and the exit status a script sees.
#include "LabCameras.h"
#include "procedures/Calibration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using labtest::camera;
using labtest::fileBytes;
using labtest::pattern;
using labtest::pofFile;
using labtest::srecFile;
using labtest::logLines;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using vexo::lab::LabOptions;
using Bytes = std::vector<uint8_t>;

using labtest::afterPrompt;
using labtest::text;
using labtest::operator+;
using UpgradeLab = labtest::UpgradeLab;

// Expected output around each restart; every test below joins it into the exact output it expects.
const std::string kRebootLines = "\nrebooting device - please wait\ndevice powered up successful\n";

// Six files lie in the firmware folder, five for VX1000 1.2 of different kinds and one for another
// model. Only the .ge2 is programmed; the .bin, .xml, .srec and .pof of the same version and the
// VX2000 file are left alone.
TEST_F(UpgradeLab, Ge2WinsOverEverythingElse) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 21001"));
    makeFolders(lab);
    const Bytes ge2 = pattern(3000, 1);
    put("VX1000_1_2.ge2", ge2);
    put("VX1000_1_2.bin", pattern(100, 2));
    put("VX1000_1_2.xml", text("<x/>"));
    put("VX1000_1_2.srec", pattern(100, 3));
    put("VX1000_1_2.pof", pofFile(100, 4));
    put("VX2000_1_2.ge2", pattern(100, 5));
    // The cameras are found with -d, picked with -s, the folder is set with -p and the full
    // upgrade is run with -a, in that order on the command line.
    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(afterPrompt(r.out), "path set to " + firmware + "\n\nfull upgrade\n" + kRebootLines + "\n" +
                                      "programming VX1000_1_2.ge2\ndone\n\n" + kRebootLines + "\n\n" +
                                      "\npress ENTER to continue\n");
    // The .ge2 content ends up in the camera's "bin" image, and nothing reaches the srec image.
    // The expected output shows two restarts, one before programming and one after.
    EXPECT_EQ(lab.flashImage("cam", "bin"), ge2);
    EXPECT_TRUE(lab.flashImage("cam", "srec").empty());
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 2u);
    // The calibration file is saved first, named after model and serial number.
    EXPECT_EQ(fileBytes(work + "/vx-1000_21001.conf").size(), kCalibrationFileSize);
}

// The .bin name is in lower case with an upper-case extension and is still chosen. The output
// names it as it is written on disk.
TEST_F(UpgradeLab, BinThenTheDescriptorFile) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000"));
    makeFolders(lab);
    const Bytes bin = pattern(1500, 6);
    const Bytes xml = text("<camera>new</camera>");
    put("vx1000_4_0.BIN", bin);
    put("VX1000_4_0.xml", xml);
    put("VX1000_4_0.pof", pofFile(100, 4));
    // The folder is given with a trailing slash, and "path set to" echoes it unchanged.
    auto r = run(lab, {"-d", "-s", "-p" + firmware + "/", "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(afterPrompt(r.out), "path set to " + firmware + "/\n\nfull upgrade\n" + kRebootLines + "\n" +
                                      "programming vx1000_4_0.BIN\ndone\n\n" + kRebootLines + "\n" +
                                      "programming VX1000_4_0.xml\ndone\n\n\n\npress ENTER to continue\n");
    EXPECT_EQ(lab.flashImage("cam", "bin"), bin);
    // The descriptor text goes to camera memory at 0x10000.
    EXPECT_EQ(lab.readMemory("cam", 0x10000, 20), xml);
    // The announced location gives the file name, the address and the length in hex. Here the
    // length is 14, which is 20, the byte count of "<camera>new</camera>".
    EXPECT_EQ(lab.state("cam").at("first_url"), "Local:VX1000_4_0.xml;10000;14");
}

// A camera whose ".pof" image erases the device information and the calibration table.
const std::string kErasingCamera =
    camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000",
           "serial = 21001\ndevice_info = 7,8,9,10,11,12\n"
           "calibration = 101,102,103,104,105,106,107,108\n"
           "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\nflash.pof.device_version = 2.0.7");

// With .srec, .pof and .xml, the .pof erases the identity and calibration. The program then has to
// restore both from the calibration file it saved first.
TEST_F(UpgradeLab, SrecPofAndXmlBringTheIdentityAndCalibrationBack) {
    SKIP_WITHOUT_LAB();
    Lab lab(kErasingCamera);
    makeFolders(lab);
    const Bytes srec = srecFile(2000, 7), pof = pofFile(1200, 8), xml = text("<camera>v2</camera>");
    put("VX1000_2_0.srec", srec);
    put("VX1000_2_0.pof", pof);
    put("VX1000_2_0.xml", xml);
    std::vector<uint32_t> before;
    // Takes the eight words from 0xA800 to 0xA81C before the run, to compare them after the
    // restore.
    for (uint32_t a = 0xA800; a < 0xA820; a += 4) before.push_back(lab.readRegister("cam", a));

    // -c adds a connect after the upgrade, which is the "connect successful" line in the expected
    // output.
    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a", "-c"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // There are three restarts: before programming, after the .srec and .pof, and after the .xml.
    EXPECT_EQ(afterPrompt(r.out),
              "path set to " + firmware + "\n\nfull upgrade\n" + kRebootLines + "\n" +
                  "programming VX1000_2_0.srec\ndone\n\n" + "programming VX1000_2_0.pof\ndone\n" + kRebootLines + "\n" +
                  "restoring device information and sensor calibration data from file\n\n" +
                  "programming VX1000_2_0.xml\ndone\n" + kRebootLines + "\n" + "connect successful\n\n" +
                  "\npress ENTER to continue\n");
    EXPECT_EQ(lab.flashImage("cam", "srec"), srec);
    EXPECT_EQ(lab.flashImage("cam", "pof"), pof);
    // The 19-byte text "<camera>v2</camera>" is stored with a line feed after it, making the 20
    // bytes read back.
    EXPECT_EQ(lab.readMemory("cam", 0x10000, 20), Bytes(xml.begin(), xml.end()) + Bytes{'\n'});
    auto state = lab.state("cam");
    // MAC, serial number and the device version from the .pof are back after the restore.
    EXPECT_EQ(state.at("mac"), "00:30:53:00:00:01");
    EXPECT_EQ(state.at("serial"), "21001");
    EXPECT_EQ(state.at("device_version"), "2.0.7");
    EXPECT_EQ(lab.readRegister("cam", 0xA418), 7u);
    EXPECT_EQ(lab.readRegister("cam", 0xA46C), 12u);
    // Each word matches its value from before the run, except the third, which is expected to be
    // 0.
    for (uint32_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(lab.readRegister("cam", 0xA800 + 4 * i), i == 2 ? 0u : before[i]) << i;
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 3u) << "a final reboot with the identity";
}

// This camera's .pof erases only the calibration, so the identity stays. Only the sensor data is
// restored, and no third restart follows.
TEST_F(UpgradeLab, SrecPofAndXmlKeepingTheIdentityRestoreOnlyTheSensorData) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "calibration = 5,6,7\nflash.pof.erase_calibration = 1"));
    makeFolders(lab);
    put("VX1000_2_0.srec", srecFile(100, 7));
    put("VX1000_2_0.pof", pofFile(100, 8));
    put("VX1000_2_0.xml", text("<x/>"));
    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kRebootLines + "\nrestoring sensor calibration data from file\n\nprogramming VX1000_2_0.xml\ndone\n\n"),
              std::string::npos)
        << r.out;
    // The first two calibration values, 5 and 6, are back in their registers.
    EXPECT_EQ(lab.readRegister("cam", 0xA800), 5u);
    EXPECT_EQ(lab.readRegister("cam", 0xA804), 6u);
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 2u) << "no final reboot";
    // No line of the command log mentions 0xA404.
    EXPECT_EQ(logLines(lab, "cam", {"\"0xA404\""}).size(), 0u) << "the device information was not written";
}

// A second camera with the MAC text 10:20:30:40:00:00 is on the network, the same text the reboot
// lab finds a renamed camera by. The upgrade refuses to start, so the erasing camera is neither
// restarted nor flashed.
TEST_F(UpgradeLab, SrecPofAndXmlRefusedWhileACameraWithoutIdentityIsOnTheNetwork) {
    SKIP_WITHOUT_LAB();
    Lab lab(kErasingCamera + camera("lost", "10:20:30:40:00:00", "10.77.1.21", "VX-1000"));
    makeFolders(lab);
    put("VX1000_2_0.srec", srecFile(100, 7));
    put("VX1000_2_0.pof", pofFile(100, 8));
    put("VX1000_2_0.xml", text("<x/>"));
    // runOn selects the camera by its listed MAC text, since two cameras are listed.
    auto r = runOn(lab, "003053000001", {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(afterPrompt(r.out).find("full upgrade\n\nCamera without serial number in network, can not proceed\n"
                                      "\npress ENTER to continue\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 0u);
    EXPECT_TRUE(lab.flashImage("cam", "srec").empty());
}

// The calibration file cannot be saved, so the upgrade stops before any restart. The error names
// the file and the system's reason.
TEST_F(UpgradeLab, SrecPofAndXmlRefusedWithoutAWholeCalibrationFile) {
    SKIP_WITHOUT_LAB();
    Lab lab(kErasingCamera);
    makeFolders(lab);
    put("VX1000_2_0.srec", srecFile(100, 7));
    put("VX1000_2_0.pof", pofFile(100, 8));
    put("VX1000_2_0.xml", text("<x/>"));
    // A read-only working folder: the calibration file cannot be written.
    auto r = lab.run({"unshare", "-m", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs -o ro tmpfs \"$0\" && cd \"$0\" && exec \"$@\"", work,
                      vexo::lab::binary("vexolift"), "-d", "-s", "-p" + firmware, "-a"},
                     "1\n\n", 60s, work);
    // The unshare command gives the program a private mount namespace with a read-only tmpfs over
    // the working folder. Its shell runs with $0 as the folder, and "$@" is the program with its
    // arguments.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("full upgrade\n\ncalibration file missing, can not proceed\n\npress ENTER"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("calibration file vx-1000_21001.conf could not be written: Read-only file system"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 0u);
    // The tmpfs was mounted only inside the private namespace. The real working folder stays
    // empty, so nothing was written there either.
    EXPECT_TRUE(fs::is_empty(work));
}

// Two actions run in one call. The first finds only a VX2000 file, which does not fit a VX-1000,
// so no firmware is found. The second finds the calibration file the first one saved, then fails
// on the missing folder. Either failure makes the exit status 1.
TEST_F(UpgradeLab, NoFilesAMissingFolderAndACameraOutsideTheSubnet) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 5") +
            "[camera]\nname = far\nmac = 00:30:53:00:00:0f\nip = 192.168.50.7\nmodel = VX-F\nserial = 6\n"
            "fault.broadcast_ack = 1\n");
    makeFolders(lab);
    put("VX2000_1_0.ge2", pattern(10, 1));
    auto r = runOn(lab, "003053000001", {"-d", "-s", "-p" + firmware, "-a", "-p" + firmware + "/missing", "-a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("path set to " + firmware + "\n\nfull upgrade\nno valid firmware files found\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("/missing\n\nfull upgrade\n\nfactory calibration file already exists\n"
                         "directory doesn't exist\n\n"),
              std::string::npos)
        << r.out;
    // The calibration file from the first action is named after model and serial number 5.
    EXPECT_EQ(fileBytes(work + "/vx-1000_5.conf").size(), kCalibrationFileSize);

    // The camera outside the subnet is given a free address first, then upgraded.
    r = runOn(lab, "00305300000f", {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_NE(r.out.find("full upgrade\n\ninvalid network settings - forcing ip\nsuccessful\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(fileBytes(work + "/vx-f_6.conf").size(), kCalibrationFileSize);
    const std::string ip = lab.state("far").at("ip");
    // Only the subnet is checked, because the address picked for the camera is not fixed.
    EXPECT_EQ(ip.rfind("10.77.1.", 0), 0u) << ip;
}

// -m with the model text in lower case upgrades cameras a and c, which are both VX-1000. b is a
// VX-2000 and gets no image, no restart and no calibration file.
TEST_F(UpgradeLab, FleetUpgradeTakesEveryCameraOfTheModel) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000", "serial = 1") +
            camera("b", "00:30:53:00:00:0b", "10.77.1.21", "VX-2000", "serial = 2") +
            camera("c", "00:30:53:00:00:0c", "10.77.1.22", "VX-1000", "serial = 3"));
    makeFolders(lab);
    const Bytes ge2 = pattern(700, 9);
    put("VX1000_5_0.ge2", ge2);
    // A single line feed is given as input, and the timeout is 180 s because two cameras are
    // upgraded one after the other.
    auto r = run(lab, {"-p" + firmware, "-mvx-1000"}, "\n", 180s);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("discovering vx-1000\n"), std::string::npos);
    EXPECT_EQ(lab.flashImage("a", "bin"), ge2);
    EXPECT_EQ(lab.flashImage("c", "bin"), ge2);
    EXPECT_TRUE(lab.flashImage("b", "bin").empty());
    EXPECT_EQ(logLines(lab, "b", {"\"event\":\"reboot\""}).size(), 0u);
    EXPECT_TRUE(fs::exists(work + "/vx-1000_1.conf"));
    EXPECT_TRUE(fs::exists(work + "/vx-1000_3.conf"));
    EXPECT_FALSE(fs::exists(work + "/vx-2000_2.conf"));
}

// Serial numbers with "/" go into the file name with "_" in its place. "../x" becomes
// "vx-1000_.._x.conf" inside the working folder and never reaches a file above it.
TEST_F(UpgradeLab, HostileSerialNumbersStayInTheWorkingFolder) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000", "serial = ../x") +
            camera("b", "00:30:53:00:00:0b", "10.77.1.21", "VX-1000", "serial = a/b"));
    makeFolders(lab);
    auto r = run(lab, {"-p" + firmware, "-m"}, "\n", 180s);
    EXPECT_TRUE(fs::exists(work + "/vx-1000_.._x.conf"));
    EXPECT_TRUE(fs::exists(work + "/vx-1000_a_b.conf"));
    EXPECT_FALSE(fs::exists(lab.stateDir() + "/x.conf"));
    // The folder holds exactly three entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 3) << "two files and the log";
}

// The descriptor check: what the camera announces against what it holds.
TEST_F(UpgradeLab, DescriptorCheckValidCorrectedAndRefused) {
    // Four cameras test the descriptor check. "ok" announces the length it holds. "long" announces
    // 1A40 hex for a 9-byte file. "locked" announces 40 hex and fails on writes to 0xA408. "torn"
    // fails on reads at 0x10200.
    SKIP_WITHOUT_LAB();
    Lab lab(camera("ok", "00:30:53:00:00:0a", "10.77.1.20", "VX-1", "xml_size = 4000") +
            camera("long", "00:30:53:00:00:0b", "10.77.1.21", "VX-2",
                   "xml = <camera/>\nfirst_url = Local:camera.xml;10000;1A40") +
            camera("locked", "00:30:53:00:00:0c", "10.77.1.22", "VX-3",
                   "xml = <camera/>\nfirst_url = Local:camera.xml;10000;40\nfault.error = 0xA408") +
            camera("torn", "00:30:53:00:00:0d", "10.77.1.23", "VX-4", "xml_size = 4000\nfault.error = 0x10200"));
    makeFolders(lab);
    // -v runs the check on the selected camera, and a valid length writes nothing.
    auto r = runOn(lab, "00305300000a", {"-d", "-s", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(afterPrompt(r.out), "Filename: camera.xml\nAddress: 0x00010000\nLength: 4000\nXML file length valid\n"
                                  "no action necessary\ndone\n\n\npress ENTER to continue\n");
    EXPECT_EQ(logLines(lab, "ok", {"\"cmd\":\"WRITEMEM\""}).size(), 0u);

    r = runOn(lab, "00305300000b", {"-d", "-s", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The announced 1A40 is printed as 6720. The measured length of "<camera/>" is 9, and that is
    // what the location is corrected to.
    EXPECT_EQ(afterPrompt(r.out), "Filename: camera.xml\nAddress: 0x00010000\nLength: 6720\ninvalid file length: 9\n"
                                  "correcting...\ndone\n\n\npress ENTER to continue\n");
    EXPECT_EQ(lab.state("long").at("first_url"), "Local:camera.xml;10000;9");
    // Two gvcp writes to 0xA408 enclose the correction, the first with value 1 and the second with
    // value 3.
    const auto writes = logLines(lab, "long", {"\"channel\":\"gvcp\"", "\"0xA408\""});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[0].find("\"values\":[\"0x0001\"]"), std::string::npos);
    EXPECT_NE(writes[1].find("\"values\":[\"0x0003\"]"), std::string::npos);

    // The correction fails at its first write to 0xA408, so no memory is written and the old
    // location stays.
    r = runOn(lab, "00305300000c", {"-d", "-s", "-v"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(afterPrompt(r.out).find("invalid file length: 9\ncorrecting...\nupload failed\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(logLines(lab, "locked", {"\"cmd\":\"WRITEMEM\""}).size(), 0u);
    EXPECT_EQ(lab.state("locked").at("first_url"), "Local:camera.xml;10000;40");

    // The file cannot be read whole: nothing is measured and nothing is written.
    r = runOn(lab, "00305300000d", {"-d", "-s", "-v"});
    // The file name is printed empty, the check stops with "upload failed" and exits with 1.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(afterPrompt(r.out), "Filename: \nAddress: 0x00010000\nLength: 4000\nupload failed\n\n\npress ENTER to continue\n");
    EXPECT_EQ(logLines(lab, "torn", {"\"cmd\":\"WRITEMEM\""}).size(), 0u);
    EXPECT_EQ(logLines(lab, "torn", {"\"0xA408\""}).size(), 0u);
}

// What a script sees: 0 when every action did its work, 1 when one did not, 255 without the prompt.
TEST_F(UpgradeLab, ExitStatusTellsWhetherTheUpdateWorked) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 9") +
            camera("locked", "00:30:53:00:00:02", "10.77.1.21", "VX-2000", "heartbeat_default_ms = 60000"));
    makeFolders(lab);
    put("VX1000_1_0.srec", srecFile(300, 1));
    put("VX1000_1_1.ge2", pattern(300, 2));
    labtest::takePrivilegeFromAnotherHost(lab, 0x0A4D0115);
    const std::string kCam = "003053000001", kLocked = "003053000002";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // or the camera to select, by its listed MAC text
        int exitCode;
    };
    // One camera serves every case, so the cases run in order on its state. The failed -u names a
    // file that was never put. The upgrade without files points -p at the working folder.
    const Case cases[] = {
        {"a successful -u", {"-d", "-s", "-u" + firmware + "/VX1000_1_0.srec"}, kCam, 0},
        {"a failed -u", {"-d", "-s", "-u" + firmware + "/VX1000_9_9.srec"}, kCam, 1},
        {"nothing selected", {"-u" + firmware + "/VX1000_1_0.srec"}, "\n", 1},
        {"-c refused", {"-d", "-s", "-c"}, kLocked, 1},
        {"a full upgrade without files", {"-d", "-s", "-p" + work, "-a"}, kCam, 1},
        {"-m of a model that is not there", {"-p" + firmware, "-mVX-9"}, "\n", 1},
        {"a successful full upgrade", {"-d", "-s", "-p" + firmware, "-a"}, kCam, 0},
        {"listing and settings", {"-d", "-f", "-p", "-i", "-x"}, "\n", 0},
        {"an invalid selection", {"-d", "-s", "-c"}, "7\n", 255},
    };
    for (const Case& c : cases) {
        // An input equal to a listed MAC text is run with runOn to select that camera. Any other
        // input is passed to the program as its standard input.
        const bool select = c.input == kCam || c.input == kLocked;
        const auto r = select ? runOn(lab, c.input, c.args) : run(lab, c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    }
}

}  // namespace
