// No damaged file reaches a camera, with the real program against an emulated camera: each kind of damaged
// file given to "-u" and found by "-a", "-m" and the finishing of an interrupted upgrade, and a file that
// differs from the vendor's SHA256SUMS. Each is refused before anything is sent: camsim's log shows no flash
// traffic, no descriptor write and no reboot.
#include "LabCameras.h"
#include "platform/Sha256.h"
#include "procedures/ChecksumList.h"
#include "procedures/UpgradeRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using labtest::afterPrompt;
using labtest::camera;
using labtest::logLines;
using labtest::pofFile;
using labtest::srecFile;
using labtest::text;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;

// A camera whose ".pof" image would erase its identity: a refused upgrade must leave it exactly as it was.
const std::string kCamera = camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000",
                                   "serial = 21001\ncalibration = 11,12,13\nflash.pof.erase_device_info = 1");

const std::string kXml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"VX-1000\">\n"
                         "  <Integer Name=\"Width\"><Value>640</Value></Integer>\n</RegisterDescription>\n";

Bytes cut(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// The SHA-256 of "abc", from the published test vectors.
const std::string kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct FileCheckLab : labtest::UpgradeLab {
    // A firmware folder of its own for each cell.
    std::string folder(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& files) {
        const std::string path = firmware + "/" + name;
        fs::create_directories(path);
        for (const auto& [file, bytes] : files)
            std::ofstream(path + "/" + file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Nothing reached the camera: no flash loader saw a datagram, no descriptor was written, no restart.
    static void expectUntouched(const Lab& lab, const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(logLines(lab, name, {"\"channel\":\"flash-"}).size(), 0u);
        EXPECT_EQ(logLines(lab, name, {"\"cmd\":\"WRITEMEM\""}).size(), 0u);
        EXPECT_EQ(logLines(lab, name, {"\"0xA408\""}).size(), 0u) << "the descriptor-update register";
        EXPECT_EQ(logLines(lab, name, {"\"event\":\"reboot\""}).size(), 0u);
        for (const char* variant : {"srec", "pof", "bin"}) EXPECT_TRUE(lab.flashImage(name, variant).empty()) << variant;
    }
};

TEST_F(FileCheckLab, DamagedFilesGivenToUploadAreRefused) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    makeFolders(lab);
    const Bytes srec = srecFile(3000, 1), pof = pofFile(2000, 2);
    const std::string u = folder("u", {{"VX1000_9_1.srec", {}},
                                       {"VX1000_9_2.bin", {}},
                                       {"VX1000_9_3.ge2", {}},
                                       {"VX1000_9_4.xml", {}},
                                       {"VX1000_9_5.srec", cut(srec, 2000)},
                                       {"VX1000_9_6.pof", cut(pof, 1000)},
                                       {"VX1000_9_7.xml", text(kXml.substr(0, kXml.size() / 2))}});
    // The vendor's list names the file with another hash: the copy differs.
    const std::string listed = folder("listed", {{"VX1000_9_8.bin", text("abd")},
                                                 {kChecksumListName, text(kAbcHash + "  VX1000_9_8.bin\n")}});
    const std::vector<std::string> names = {"VX1000_9_1.srec", "VX1000_9_2.bin", "VX1000_9_3.ge2", "VX1000_9_4.xml",
                                            "VX1000_9_5.srec", "VX1000_9_6.pof", "VX1000_9_7.xml"};
    std::vector<std::string> args = {"-d", "-s"};
    std::string expected;
    for (const std::string& name : names) {
        args.push_back("-u" + u + "/" + name);
        expected += "programming " + name + "\ninvalid file\n\n";
    }
    // Forced flash mode does not let a damaged file through either.
    args.insert(args.end(), {"-f", "-u" + listed + "/VX1000_9_8.bin"});
    expected += "forced flash mode\n\nprogramming VX1000_9_8.bin\ninvalid file\n\n";

    const auto r = run(lab, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(afterPrompt(r.out), expected + "\npress ENTER to continue\n");
    for (const char* reason : {"VX1000_9_1.srec: the file is empty\n", "VX1000_9_2.bin: the file is empty\n",
                               "VX1000_9_3.ge2: the file is empty\n", "VX1000_9_4.xml: the file is empty\n",
                               "VX1000_9_5.srec: not a whole S-record file: ",
                               "VX1000_9_6.pof: an image of 2000 bytes announced, the file holds 1000: it is cut short\n",
                               "VX1000_9_7.xml: not a whole XML document: ",
                               "VX1000_9_8.bin: its SHA-256 is a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9, "
                               "SHA256SUMS lists ba7816bf"})
        EXPECT_NE(r.err.find(reason), std::string::npos) << reason << "\n" << r.err;
    expectUntouched(lab, "cam");
}

TEST_F(FileCheckLab, AnUpgradeWithADamagedFileChangesNothing) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    makeFolders(lab);
    const Bytes srec = srecFile(3000, 1), pof = pofFile(2000, 2), xml = text(kXml), bin = labtest::pattern(500, 3);
    struct Cell {
        std::string folder, file;  // the folder and the file refused in it
        std::vector<std::pair<std::string, Bytes>> files;
    };
    const std::vector<Cell> cells = {
        {"c-empty-srec", "VX1000_2_0.srec", {{"VX1000_2_0.srec", {}}, {"VX1000_2_0.pof", pof}, {"VX1000_2_0.xml", xml}}},
        {"b-empty-bin", "VX1000_2_0.bin", {{"VX1000_2_0.bin", {}}, {"VX1000_2_0.xml", xml}}},
        {"a-empty-ge2", "VX1000_2_0.ge2", {{"VX1000_2_0.ge2", {}}, {"VX1000_2_0.xml", xml}}},
        {"b-empty-xml", "VX1000_2_0.xml", {{"VX1000_2_0.bin", bin}, {"VX1000_2_0.xml", {}}}},
        {"c-cut-srec", "VX1000_2_0.srec",
         {{"VX1000_2_0.srec", cut(srec, 1234)}, {"VX1000_2_0.pof", pof}, {"VX1000_2_0.xml", xml}}},
        {"c-cut-pof", "VX1000_2_0.pof", {{"VX1000_2_0.srec", srec}, {"VX1000_2_0.pof", cut(pof, 600)}, {"VX1000_2_0.xml", xml}}},
        {"c-cut-xml", "VX1000_2_0.xml",
         {{"VX1000_2_0.srec", srec}, {"VX1000_2_0.pof", pof}, {"VX1000_2_0.xml", text(kXml.substr(0, 70))}}},
        // The list vouches for the srec and the pof; the descriptor file differs from the one it lists.
        {"c-listed", "VX1000_2_0.xml",
         {{"VX1000_2_0.srec", srec}, {"VX1000_2_0.pof", pof}, {"VX1000_2_0.xml", xml},
          {kChecksumListName, text(digestText(*platform::Sha256::of(srec)) + "  VX1000_2_0.srec\n" +
                                   digestText(*platform::Sha256::of(pof)) + " *VX1000_2_0.pof\n" + kAbcHash +
                                   "  VX1000_2_0.xml\n")}}},
    };
    std::vector<std::string> args = {"-d", "-s"};
    std::string expected;
    bool first = true;
    for (const Cell& cell : cells) {
        const std::string path = folder(cell.folder, cell.files);
        args.insert(args.end(), {"-p" + path, "-a"});
        expected += "path set to " + path + "\n\nfull upgrade\n" + (first ? "" : "\nfactory calibration file already exists\n") +
                    "programming " + cell.file + "\ninvalid file\n\n";
        first = false;
    }
    // The fleet upgrade refuses the same way.
    args.insert(args.end(), {"-p" + firmware + "/c-cut-pof", "-mVX-1000"});

    const auto r = run(lab, args);
    EXPECT_EQ(r.exitCode, 1);
    const std::string out = afterPrompt(r.out);
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("\ndiscovering VX-1000\nVX-1000 003053000001 10.77.1.20 "), std::string::npos) << out;
    EXPECT_NE(out.rfind("\nfactory calibration file already exists\nprogramming VX1000_2_0.pof\ninvalid file\n\n\n"
                        "\npress ENTER to continue\n"),
              std::string::npos)
        << out;
    EXPECT_NE(r.err.find("VX1000_2_0.xml: its SHA-256 is "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the upgrade stops before it changes anything on the camera\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  003053000001 \"21001\" refused\n"), std::string::npos) << r.err;
    expectUntouched(lab, "cam");
    // The calibration file was saved first, from the camera as it was.
    EXPECT_EQ(labtest::fileBytes(work + "/vx-1000_21001.conf"), labtest::recordFromCamsim(lab, "cam"));
}

TEST_F(FileCheckLab, AnInterruptedUpgradeIsNotFinishedWithADamagedFileAndItsRecordStays) {
    SKIP_WITHOUT_LAB();
    // The camera lost its identity in an earlier run that had not yet stored the images.
    Lab lab(camera("cam", "10:20:30:40:00:00", "10.77.1.20", "VX-1000", "serial = "));
    makeFolders(lab);
    put("VX1000_2_0.srec", cut(srecFile(3000, 1), 2500));
    put("VX1000_2_0.pof", pofFile(2000, 2));
    put("VX1000_2_0.xml", text(kXml));
    std::ofstream(work + "/vx-1000_21001.conf", std::ios::binary) << std::string(kCalibrationFileSize, '\0');
    const UpgradeRecord record{"VX-1000", "003053000001", "21001", "10.77.1.20", firmware + "/", "VX1000_2_0.srec",
                               "VX1000_2_0.pof", "VX1000_2_0.xml", "vx-1000_21001.conf", UpgradeProgress::Started};
    const std::string recordFile = work + "/" + upgradeRecordFileName(record.mac);
    std::ofstream(recordFile) << formatUpgradeRecord(record);

    const auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(afterPrompt(r.out), "path set to " + firmware + "\n\nfull upgrade\nprogramming VX1000_2_0.srec\ninvalid file\n\n"
                                  "\npress ENTER to continue\n");
    EXPECT_NE(r.err.find("VX1000_2_0.srec: not a whole S-record file: "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(recordFile)) << "the next run finishes the upgrade once the file is sound";
    expectUntouched(lab, "cam");
}

}  // namespace
