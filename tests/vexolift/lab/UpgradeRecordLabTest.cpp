// The upgrade record against emulated cameras, with the real program: two cameras of one model interrupted
// after their erase in two folders, each finished only from its own record; a firmware folder moved between
// the interrupted run and the next.
#include "LabCameras.h"
#include "procedures/UpgradeRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using labtest::afterPrompt;
using labtest::camera;
using labtest::logLines;
using labtest::pofFile;
using labtest::srecFile;
using labtest::text;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;

constexpr const char* kErasedMac = "10:20:30:40:00:00";

// A camera whose ".pof" erases its device information and calibration; its persistent address and its
// user-defined name survive the erase, as on a real camera.
std::string erasingCamera(const std::string& name, const std::string& mac, const std::string& ip,
                          const std::string& serial, const std::string& userName) {
    return camera(name, mac, ip, "VX-1000",
                  "serial = " + serial + "\nuser_name = " + userName +
                      "\ndevice_info = 7,8,9,10,11,12\ncalibration = 101,102,103,104\n"
                      "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\n");
}

struct RecordLab : labtest::UpgradeLab {
    void putRelease(const std::string& folder, const std::string& release, const Bytes& xmlBytes) {
        fs::create_directories(folder);
        const std::pair<std::string, const Bytes*> files[] = {
            {".srec", &srec}, {".pof", &pof}, {".xml", &xmlBytes}};
        for (const auto& [ending, bytes] : files)
            std::ofstream(folder + "/VX1000_" + release + ending, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    // The upgrade of the camera with this MAC text, in the folder `in`, killed once its ".pof" is stored; the
    // camera is then power-cycled and comes back without its identity.
    void interruptAfterThePof(const Lab& lab, const std::string& name, const std::string& mac, const std::string& in) {
        fs::create_directories(in);
        auto program = lab.start({vexo::lab::binary("vexolift"), "-d", "-s", "-p" + firmware, "-a"}, in);
        ASSERT_TRUE(program->waitForOutput("> ", 30s));
        const std::string listed = program->output();
        const size_t at = listed.find(" " + mac + " ");
        ASSERT_NE(at, std::string::npos) << listed;
        const size_t line = listed.rfind('\n', at);
        program->sendInput(listed.substr(line + 1, listed.find(')', line) - line - 1) + "\n\n");
        ASSERT_TRUE(program->waitForOutput("programming VX1000_2_0.pof\ndone\n", 120s)) << program->output();
        // The record notes the stored image right after "done".
        const std::string record = in + "/" + upgradeRecordFileName(mac);
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            std::ifstream file(record);
            const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (held.find("\ndone=pof\n") != std::string::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        program->wait(0ms);
        lab.powerCycle(name, 300);
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            const auto state = lab.state(name);
            if (state.at("power") == "on" && state.at("mac") == kErasedMac && state.at("ccp_holder") == "none") return;
            std::this_thread::sleep_for(100ms);
        }
        FAIL() << name << " did not come back erased";
    }
    vexo::lab::RunResult resume(const Lab& lab, const std::string& in, const std::string& folder) {
        work = in;
        return runOn(lab, "102030400000", {"-d", "-s", "-p" + folder, "-a"}, "\n", 240s);
    }
    // What the program wrote to the camera from a mark in the common log on, besides a session's privilege and heartbeat.
    static std::vector<std::string> writesSince(const Lab& lab, const std::string& name, size_t mark) {
        std::vector<std::string> writes;
        for (const std::string& line : logLines(lab, name, {}, mark)) {
            const bool write = line.find("WRITEREG") != std::string::npos || line.find("WRITEMEM") != std::string::npos ||
                               line.find("flash-") != std::string::npos || line.find("FORCEIP") != std::string::npos;
            if (!write || line.find("\"0x0A00\"") != std::string::npos || line.find("\"0x0938\"") != std::string::npos)
                continue;
            writes.push_back(line);
        }
        return writes;
    }

    const Bytes srec = srecFile(6000, 7), pof = pofFile(5000, 8), xml = text("<camera>v2</camera>");
};

TEST_F(RecordLab, TwoInterruptedCamerasOfOneModelAreEachFinishedOnlyFromTheirOwnRecord) {
    SKIP_WITHOUT_LAB();
    Lab lab(erasingCamera("one", "00:30:53:00:00:01", "10.77.1.20", "21001", "line-1") +
            erasingCamera("two", "00:30:53:00:00:02", "10.77.1.21", "21002", "line-2"));
    makeFolders(lab);
    putRelease(firmware, "2_0", xml);
    const std::string a = work + "/a", b = work + "/b";
    // Camera 1 is interrupted in folder a and unplugged; camera 2 is interrupted in folder b.
    interruptAfterThePof(lab, "one", "003053000001", a);
    lab.powerOff("one");
    interruptAfterThePof(lab, "two", "003053000002", b);
    ASSERT_TRUE(fs::exists(a + "/upgrade-003053000001.txt"));
    ASSERT_TRUE(fs::exists(b + "/upgrade-003053000002.txt"));

    // In folder a, camera 2 is refused camera 1's record: nothing is written to it.
    const size_t mark = lab.commandLog("all").size();
    auto r = resume(lab, a, firmware);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(afterPrompt(r.out).find("full upgrade\n\nCamera without serial number in network, can not proceed\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("no upgrade record in this folder fits it"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("upgrade-003053000001.txt: VX-1000 003053000001 serial number \"21001\""), std::string::npos)
        << "the candidate is listed\n" << r.err;
    EXPECT_NE(r.err.find("user-defined name is \"line-2\", the record's \"line-1\""), std::string::npos) << r.err;
    EXPECT_EQ(writesSince(lab, "two", mark), std::vector<std::string>{});
    EXPECT_EQ(lab.state("two").at("mac"), kErasedMac);
    EXPECT_TRUE(fs::exists(a + "/upgrade-003053000001.txt"));

    // In folder b it is finished from its own.
    r = resume(lab, b, firmware);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lab.state("two").at("mac"), "00:30:53:00:00:02");
    EXPECT_EQ(lab.state("two").at("serial"), "21002");
    EXPECT_EQ(lab.readRegister("two", 0xA800), 101u);
    EXPECT_EQ(lab.readMemory("two", 0x10000, static_cast<uint32_t>(xml.size())), xml);
    EXPECT_FALSE(fs::exists(b + "/upgrade-003053000002.txt"));
    EXPECT_TRUE(fs::exists(a + "/upgrade-003053000001.txt")) << "camera 1's record waits for camera 1";

    // Camera 1, plugged in again, is finished in folder a.
    lab.powerOn("one");
    r = resume(lab, a, firmware);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lab.state("one").at("mac"), "00:30:53:00:00:01");
    EXPECT_EQ(lab.state("one").at("serial"), "21001");
    EXPECT_FALSE(fs::exists(a + "/upgrade-003053000001.txt"));
}

TEST_F(RecordLab, AResumeFindsItsFilesWhereverTheFirmwareFolderWentOrRefusesAndKeepsTheRecord) {
    SKIP_WITHOUT_LAB();
    Lab lab(erasingCamera("cam", "00:30:53:00:00:01", "10.77.1.20", "21001", "line-1"));
    makeFolders(lab);
    putRelease(firmware, "2_0", xml);
    const std::string in = work + "/run";
    interruptAfterThePof(lab, "cam", "003053000001", in);

    // The folder is moved, and a newer release is added beside it; only the newer one is given first.
    const std::string moved = lab.stateDir() + "/firmware-moved", newer = lab.stateDir() + "/newer-only";
    fs::rename(firmware, moved);
    const Bytes newerXml = text("<camera>v3</camera>");
    putRelease(moved, "2_1", newerXml);
    putRelease(newer, "2_1", newerXml);

    size_t mark = lab.commandLog("all").size();
    auto r = resume(lab, in, newer);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(afterPrompt(r.out).find("full upgrade\nprogramming VX1000_2_0.xml\nfile not found\n\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("VX1000_2_0.xml is in neither"), std::string::npos) << r.err;
    EXPECT_EQ(writesSince(lab, "cam", mark), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(in + "/upgrade-003053000001.txt")) << "the record stays for the next run";

    r = resume(lab, in, moved);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("not from " + moved), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("VX1000_2_0.xml is no longer in " + firmware + "/: taking it from " + moved + "/"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lab.readMemory("cam", 0x10000, static_cast<uint32_t>(xml.size())), xml) << "the interrupted release";
    EXPECT_EQ(lab.state("cam").at("mac"), "00:30:53:00:00:01");
    EXPECT_FALSE(fs::exists(in + "/upgrade-003053000001.txt"));
}

}  // namespace
