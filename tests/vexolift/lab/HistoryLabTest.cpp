// The history with the real program against an emulated camera: one line per action that writes to it, the
// SHA-256 of the file programmed, and whole lines after the program was killed in the middle of an upgrade.
#include "LabCameras.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using labtest::camera;
using labtest::afterPrompt;
using labtest::text;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using UpgradeLab = labtest::UpgradeLab;

const char* const kHeader = "time,computer,user,model,mac,serial,address,action,file,size,sha256,result,seconds";
// SHA-256 of the three bytes "abc".
const char* const kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The fields of one CSV line; the tests' files hold no quoted fields.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The file's lines; every one must end in a newline and have the header's thirteen columns.
std::vector<std::string> wholeLines(const std::string& path) {
    const std::string all = contentOf(path);
    EXPECT_FALSE(all.empty()) << path;
    EXPECT_EQ(all.back(), '\n') << "the last line is cut:\n" << all;
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(fieldsOf(line).size(), 13u) << line;
        lines.push_back(line);
    }
    return lines;
}

// Action, file, size, SHA-256 and result of each line after the header.
std::vector<std::string> actionsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> actions;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(lines[i]);
        if (f.size() == 13) actions.push_back(f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10] + "|" + f[11]);
    }
    return actions;
}

TEST_F(UpgradeLab, TheHistoryHasALinePerActionWithTheFilesSha256) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 21001"));
    makeFolders(lab);
    put("VX1000_1_2.ge2", text("abc"));
    const std::string ge2 = firmware + "/VX1000_1_2.ge2";
    const auto before = std::chrono::system_clock::now();
    auto r = run(lab, {"-d", "-s", "-u" + ge2, "-p" + firmware, "-a", "-r"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<std::string> lines = wholeLines(work + "/vexolift-history.csv");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kHeader);
    const std::string program = "|" + ge2 + "|3|" + kAbcSha256 + "|done";
    EXPECT_EQ(actionsOf(lines), (std::vector<std::string>{"program" + program, "upgrade step: reboot||||restarted",
                                                          "upgrade step: program" + program,
                                                          "upgrade step: reboot||||restarted",
                                                          "upgrade|" + firmware + "/|||done", "reboot||||restarted"}));
    // Each line names the computer, the user, the camera and the time in UTC within the run; a reboot takes
    // seconds.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    const auto seconds = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(lines[i]);
        ASSERT_EQ(f.size(), 13u);
        EXPECT_TRUE(std::regex_match(f[0], iso)) << f[0];
        std::tm parts{};
        std::istringstream(f[0]) >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%SZ");
        const int64_t at = static_cast<int64_t>(timegm(&parts));
        EXPECT_GE(at, seconds(before) - 1) << f[0];
        EXPECT_LE(at, seconds(after) + 1) << f[0];
        EXPECT_EQ(f[1], platform::computerName());
        EXPECT_EQ(f[2], platform::userName());
        EXPECT_EQ(f[3] + " " + f[4] + " " + f[5] + " " + f[6], "VX-1000 003053000001 21001 10.77.1.20");
        EXPECT_TRUE(std::regex_match(f[12], std::regex(R"(\d+\.\d)"))) << f[12];
    }
    EXPECT_GE(std::stod(fieldsOf(lines.back())[12]), 1.0) << "a reboot of a camera that takes 1 s to restart";
}

TEST_F(UpgradeLab, AProgramKilledInTheMiddleOfAnUpgradeLeavesOnlyWholeLines) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "serial = 21001"));
    makeFolders(lab);
    put("VX1000_1_2.ge2", labtest::pattern(200000, 3));
    const std::vector<std::string> args = {vexo::lab::binary("vexolift"), "-d", "-s", "-p" + firmware, "-a"};
    {
        auto program = lab.start(args, work);
        program->sendInput("1\n\n");
        // The first reboot's line is written; the image is on its way.
        ASSERT_TRUE(program->waitForOutput("programming VX1000_1_2.ge2\n", 60s)) << program->output();
        program->wait(0ms);
    }
    const std::vector<std::string> cut = wholeLines(work + "/vexolift-history.csv");
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[0], kHeader);
    EXPECT_EQ(actionsOf(cut)[0], "upgrade step: reboot||||restarted");

    // The next run appends to it: still one header, every line whole.
    labtest::waitUntilIdle(lab, "cam");
    auto r = run(lab, {"-d", "-s", "-p" + firmware, "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> all = wholeLines(work + "/vexolift-history.csv");
    ASSERT_GT(all.size(), cut.size());
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string(kHeader)), 1);
    EXPECT_EQ(actionsOf(all).back(), "upgrade|" + firmware + "/|||done");
}

}  // namespace
