// The real program against emulated cameras: listing, selection, connection test, and a missing
// transport library.
#include "LabCameras.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using labtest::camera;
using vexo::lab::Lab;
using vexo::lab::LabOptions;

const std::string kBanner =
    "TARVANE Liftwerk\n----------------\n\nImportant: please deactivate your firewall\n\n\n";
const std::string kPrompt = "type camera index (0 to discover again, CTRL-C to abort)\n> ";

// A working folder of its own for each run, so that the log lands there.
std::string workDir(const Lab& lab, const std::string& name) {
    std::string dir = lab.stateDir() + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(ProgramLab, ListsSelectsAndConnects) {
    SKIP_WITHOUT_LAB();
    LabOptions options;
    options.adapters = 2;
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000", "device_version = 1.2.345") +
                camera("b", "00:30:53:00:00:0b", "10.77.2.30", "VX-2000", "manufacturer_info = Build 4711\nsegment = 1"),
            options);
    auto r = lab.run({vexo::lab::binary("vexolift"), "-d", "-s", "-c"}, "2\n\n", std::chrono::seconds(30),
                     workDir(lab, "run1"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + "discovering\n" + "1) VX-1000 v1.2.345 b345 00305300000a 10.77.1.20\n" +
                         "2) VX-2000 v1.0.100 b4711 00305300000b 10.77.2.30\n\n" + kPrompt +
                         "connect successful\n\n\npress ENTER to continue\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(labtest::logLines(lab, "b", {"\"cmd\":\"WRITEREG\"", "\"values\":[\"0x0003\"]"}).size(), 1u);
    EXPECT_EQ(labtest::logLines(lab, "a", {"\"cmd\":\"WRITEREG\""}).size(), 0u);
}

TEST(ProgramLab, ConnectionRefusedWhileAnotherHostHoldsControl) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000", "heartbeat_default_ms = 60000"));
    labtest::takePrivilegeFromAnotherHost(lab, 0x0A4D0114);
    auto r = lab.run({vexo::lab::binary("vexolift"), "-d", "-s", "-c"}, "1\n\n", std::chrono::seconds(30),
                     workDir(lab, "run"));
    EXPECT_EQ(r.exitCode, 1) << "a refused connection is a failed action";
    EXPECT_NE(r.out.find(kPrompt + "connect failed\n\n"), std::string::npos) << r.out;
}

TEST(ProgramLab, MissingLibraryEndsTheRun) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000"));
    // The program alone in a folder: the library is neither beside it nor on the search path.
    std::string dir = workDir(lab, "alone");
    std::filesystem::copy_file(vexo::lab::binary("vexolift"), dir + "/vexolift");
    auto r = lab.run({dir + "/vexolift", "-d", "-s", "-c", "-d"}, "1\n\n", std::chrono::seconds(30), dir);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "discovering\n1) VX-1000 v1.0.100 b100 00305300000a 10.77.1.20\n\n" + kPrompt +
                         "connectTL missing\n");
    // Standard error says which file, where it was looked for and why, on one line.
    const std::string said = "transport library VexowireWinsock.dll: cannot load libVexowireWinsock.so (searched " + dir +
                             ", then the system's library path): ";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), said.size() + 1) << "the system's reason follows: " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(ProgramLab, UploadOfNoFileOrAFolderIsSaid) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000"));
    const std::string dir = workDir(lab, "run");
    std::filesystem::create_directories(dir + "/fw.srec");
    auto r = lab.run({vexo::lab::binary("vexolift"), "-d", "-s", "-unowhere.srec", "-f", "-ufw.srec"}, "1\n\n",
                     std::chrono::seconds(30), dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Standard output keeps its fixed lines: the first is no file of this camera, the second (forced)
    // one that cannot be read.
    EXPECT_EQ(labtest::afterPrompt(r.out), "programming nowhere.srec\nnot compatible\n\nforced flash mode\n\n"
                                           "programming fw.srec\nfile not found\n\n\npress ENTER to continue\n");
    EXPECT_EQ(r.err, "nowhere.srec: no such file\nfw.srec: is a folder, not a file\n");
    // Nothing was written to the camera: no history.
    EXPECT_FALSE(std::filesystem::exists(dir + "/vexolift-history.csv"));
}

}  // namespace
