// "-m" side by side, with the real program against emulated cameras: cameras of case B together, and cameras
// of case C beside them: each image stored once per camera, standard output as a one-at-a-time run prints it,
// the windows in which a camera is erased never overlapping; a camera that fails while the others finish; the
// program killed mid-way and the same command again.
#include "LabCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using labtest::camera;
using labtest::pattern;
using labtest::pofFile;
using labtest::srecFile;
using labtest::text;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;

// A camera of model VX-1000 whose files are named after its firmware name; "VXC" cameras get case C, whose
// ".pof" erases their identity and calibration, "VXB" cameras case B.
std::string fleetCamera(const std::string& name, int n, const std::string& firmwareName) {
    const std::string digit = std::to_string(n);
    std::string extra = "serial = 2100" + digit + "\nfirmware_name = " + firmwareName +
                        "\ndevice_info = 7,8,9,10,11,12\ncalibration = 101,102,103,104,105,106,107,108\n";
    if (firmwareName == "VXC") extra += "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\n";
    return camera(name, "00:30:53:00:00:0" + digit, "10.77.1.2" + digit, "VX-1000", extra);
}

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Standard output cut into the part before the first camera, each camera's block (from its header line on), and
// what follows the last one. The blocks are sorted: the cameras' order is their answers' order in the first
// discovery, which a busy machine may change from one run to the next. The blank lines that end a block are
// counted apart, in sum: the last block gives up its own to the final lines, so which camera comes last moves
// them, but not how many there are.
struct Cut {
    std::string before;
    std::vector<std::string> blocks;
    std::string after;
    size_t trailingNewlines = 0;
    bool operator==(const Cut&) const = default;
};
Cut cutIntoBlocks(const std::string& out) {
    Cut cut;
    const std::string header = "\nVX-1000 ";
    size_t at = out.find(header);
    cut.before = out.substr(0, at == std::string::npos ? out.size() : at + 1);
    const size_t end = out.rfind("\n\npress ENTER");
    while (at != std::string::npos) {
        const size_t next = out.find(header, at + 1);
        const size_t stop = next == std::string::npos || next > end ? end : next;
        cut.blocks.push_back(out.substr(at + 1, stop - at));
        at = next == std::string::npos || next > end ? std::string::npos : next;
    }
    cut.after = out.substr(end + 1);
    for (std::string& block : cut.blocks) {
        while (block.size() > 1 && block.back() == '\n' && block[block.size() - 2] == '\n') {
            block.pop_back();
            ++cut.trailingNewlines;
        }
    }
    std::sort(cut.blocks.begin(), cut.blocks.end());
    return cut;
}

struct FleetLab : labtest::UpgradeLab {
    void putFiles() {
        put("VXB_3_1.bin", bin);
        put("VXB_3_1.xml", xmlB);
        put("VXC_2_0.srec", srec);
        put("VXC_2_0.pof", pof);
        put("VXC_2_0.xml", xmlC);
    }
    // "-m" over the model with this many cameras at once; in a working folder of its own, so that every run
    // saves its calibration files afresh and prints the same.
    vexo::lab::RunResult fleet(const Lab& lab, const std::string& parallel, const std::string& folder) {
        work = lab.stateDir() + "/" + folder;
        fs::create_directories(work);
        return lab.run({"/usr/bin/env", "VEXOLIFT_PARALLEL=" + parallel, vexo::lab::binary("vexolift"), "-p" + firmware,
                        "-mVX-1000"},
                       "\n", 300s, work);
    }
    // How often each camera stored each kind of image, from this point of the log on.
    std::map<std::string, int> stored(const Lab& lab, const std::string& name, size_t from) {
        std::map<std::string, int> kinds;
        for (const Lab::Step& step : lab.steps(name, from))
            if (step.name.rfind("stored-", 0) == 0) ++kinds[step.name];
        return kinds;
    }
    void expectCaseB(const Lab& lab, const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lab.flashImage(name, "bin"), bin);
        EXPECT_EQ(lab.readMemory(name, 0x10000, static_cast<uint32_t>(xmlB.size())), xmlB);
    }
    void expectCaseC(const Lab& lab, const std::string& name, int n) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lab.flashImage(name, "srec"), srec);
        EXPECT_EQ(lab.flashImage(name, "pof"), pof);
        EXPECT_EQ(lab.readMemory(name, 0x10000, static_cast<uint32_t>(xmlC.size())), xmlC);
        const auto state = lab.state(name);
        EXPECT_EQ(state.at("mac"), "00:30:53:00:00:0" + std::to_string(n));
        EXPECT_EQ(state.at("serial"), "2100" + std::to_string(n));
        EXPECT_EQ(lab.readRegister(name, 0xA800), 101u);
    }
    // The same command one at a time and then side by side: what each printed, and where the second run's
    // part of the camera log begins.
    struct BothWays {
        vexo::lab::RunResult alone, together;
        size_t mark = 0;
    };
    BothWays bothWays(const Lab& lab, const std::string& parallel) {
        makeFolders(lab);
        putFiles();
        BothWays runs;
        runs.alone = fleet(lab, "1", "alone");
        runs.mark = lab.commandLog().size();
        runs.together = fleet(lab, parallel, "together");
        return runs;
    }

    const Bytes bin = pattern(4000, 3), xmlB = text("<camera>b</camera>");
    const Bytes srec = srecFile(3000, 7), pof = pofFile(2500, 8), xmlC = text("<camera>c</camera>");
};

// When each erasing camera was without its identity: from the step that stored its erasing image to the first
// boot under its own MAC address again.
struct Window {
    std::string camera;
    double from, to;
};
std::vector<Window> eraseWindows(const Lab& lab, const std::vector<std::string>& names, size_t from) {
    std::vector<Window> windows;
    for (const std::string& name : names) {
        bool open = false;
        double opened = 0;
        for (const Lab::Step& step : lab.steps(name, from)) {
            if (step.name.rfind("stored-", 0) == 0 && step.line.find("\"erasing\":1") != std::string::npos && !open) {
                open = true;
                opened = step.tMs;
            }
            if (open && step.name == "boot" && step.line.find("10:20:30:40:00:00") == std::string::npos &&
                step.line.find("102030400000") == std::string::npos) {
                windows.push_back({name, opened, step.tMs});
                open = false;
            }
        }
        if (open) windows.push_back({name, opened, 1e300});
    }
    return windows;
}

void expectApart(const std::vector<Window>& windows) {
    for (size_t i = 0; i < windows.size(); ++i)
        for (size_t j = i + 1; j < windows.size(); ++j)
            EXPECT_TRUE(windows[i].to <= windows[j].from || windows[j].to <= windows[i].from)
                << windows[i].camera << " [" << windows[i].from << ", " << windows[i].to << "] and " << windows[j].camera
                << " [" << windows[j].from << ", " << windows[j].to << "] were erased at the same time";
}

TEST_F(FleetLab, FourCamerasOfCaseBAreUpgradedTogetherAndPrintWhatOneAtATimePrints) {
    SKIP_WITHOUT_LAB();
    Lab lab(fleetCamera("b1", 1, "VXB") + fleetCamera("b2", 2, "VXB") + fleetCamera("b3", 3, "VXB") +
            fleetCamera("b4", 4, "VXB"));
    const auto [alone, together, mark] = bothWays(lab, "4");
    ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
    EXPECT_EQ(together.exitCode, 0) << together.out << together.err;

    const Cut one = cutIntoBlocks(alone.out), all = cutIntoBlocks(together.out);
    EXPECT_EQ(all.blocks.size(), 4u) << together.out;
    EXPECT_EQ(all, one) << "side by side:\n" << together.out << "\none at a time:\n" << alone.out;
    for (const char* name : {"b1", "b2", "b3", "b4"}) {
        EXPECT_EQ(stored(lab, name, mark), (std::map<std::string, int>{{"stored-bin", 1}})) << name;
        expectCaseB(lab, name);
    }
    EXPECT_NE(together.err.find("upgrade of 4 cameras of model \"VX-1000\":\n"), std::string::npos) << together.err;
    EXPECT_EQ(count(together.err, " upgraded\n"), 4u) << together.err;
}

TEST_F(FleetLab, TwoCamerasOfCaseCBesideTwoOfCaseBAreNeverErasedAtTheSameTime) {
    SKIP_WITHOUT_LAB();
    Lab lab(fleetCamera("c1", 1, "VXC") + fleetCamera("b2", 2, "VXB") + fleetCamera("c3", 3, "VXC") +
            fleetCamera("b4", 4, "VXB"));
    const auto [alone, together, mark] = bothWays(lab, "16");
    ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
    EXPECT_EQ(together.exitCode, 0) << together.out << together.err;

    EXPECT_EQ(cutIntoBlocks(together.out), cutIntoBlocks(alone.out))
        << "side by side:\n" << together.out << "\none at a time:\n" << alone.out;
    for (const char* name : {"c1", "c3"})
        EXPECT_EQ(stored(lab, name, mark), (std::map<std::string, int>{{"stored-pof", 1}, {"stored-srec", 1}})) << name;
    for (const char* name : {"b2", "b4"}) EXPECT_EQ(stored(lab, name, mark), (std::map<std::string, int>{{"stored-bin", 1}})) << name;
    const std::vector<Window> windows = eraseWindows(lab, {"c1", "c3"}, mark);
    EXPECT_EQ(windows.size(), 2u);
    expectApart(windows);
    expectCaseC(lab, "c1", 1);
    expectCaseC(lab, "c3", 3);
    expectCaseB(lab, "b2");
    expectCaseB(lab, "b4");
}

TEST_F(FleetLab, ACameraThatFailsMidWayFailsAloneWhileTheOthersFinish) {
    SKIP_WITHOUT_LAB();
    Lab lab(fleetCamera("b1", 1, "VXB") + fleetCamera("b2", 2, "VXB") + fleetCamera("b3", 3, "VXB"));
    makeFolders(lab);
    putFiles();
    // b2's flash loader stops answering once its image has begun.
    lab.setFaults("b2", "drop_next=bin:1000");

    const auto r = fleet(lab, "3", "work");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(count(r.out, "upload failed\n") + count(r.out, "connect failed\n"), 1u) << r.out;
    EXPECT_NE(r.err.find("  003053000002 \"21002\" failed\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  003053000001 \"21001\" upgraded\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  003053000003 \"21003\" upgraded\n"), std::string::npos) << r.err;
    expectCaseB(lab, "b1");
    expectCaseB(lab, "b3");
    EXPECT_TRUE(lab.flashImage("b2", "bin").empty());
}

TEST_F(FleetLab, KilledMidWayTheSameCommandAgainUpgradesEveryCamera) {
    SKIP_WITHOUT_LAB();
    Lab lab(fleetCamera("c1", 1, "VXC") + fleetCamera("b2", 2, "VXB") + fleetCamera("c3", 3, "VXC") +
            fleetCamera("b4", 4, "VXB"));
    makeFolders(lab);
    putFiles();
    work = lab.stateDir() + "/work";
    const std::vector<std::string> command = {"/usr/bin/env", "VEXOLIFT_PARALLEL=4", vexo::lab::binary("vexolift"),
                                              "-p" + firmware, "-mVX-1000"};
    {
        // Killed once the first case C camera has stored its erasing image: it is without identity now.
        auto program = lab.start(command, work);
        program->sendInput("\n");
        bool erased = false;
        for (auto until = std::chrono::steady_clock::now() + 120s; !erased && std::chrono::steady_clock::now() < until;) {
            for (const char* name : {"c1", "c3"})
                for (const Lab::Step& step : lab.steps(name))
                    if (step.name == "stored-pof") erased = true;
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(erased);
        program->wait(0ms);
    }
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        bool idle = true;
        for (const char* name : {"c1", "b2", "c3", "b4"}) {
            const auto state = lab.state(name);
            idle = idle && state.at("power") == "on" && state.at("ccp_holder") == "none";
        }
        if (idle) break;
        std::this_thread::sleep_for(100ms);
    }

    const auto again = lab.run(command, "\n", 300s, work);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    expectCaseC(lab, "c1", 1);
    expectCaseC(lab, "c3", 3);
    expectCaseB(lab, "b2");
    expectCaseB(lab, "b4");
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_EQ(entry.path().filename().string().rfind("upgrade-", 0), std::string::npos) << "a record stayed: " << entry.path();
}

}  // namespace
