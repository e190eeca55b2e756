// An upgrade plan run against scripted steps, without a network: the order of the steps, the record kept
// up to date before each step that follows one it notes, and when the record goes.
#include "CameraAck.h"
#include "device/CameraContainer.h"
#include "procedures/UpgradeRun.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::string>;

// The identifier used for every camera and record file here; the message the third test expects
// names the record file upgrade-003053000001.txt after it.
constexpr const char* kMAC = "003053000001";

// One scripted reboot result: what the camera reports once back, and whether it restarted at all;
// outcome defaults to Restarted, so the tests' brace lists usually give only model, mac and
// serial.
struct Back {
    std::string model, mac, serial;
    RebootOutcome outcome = RebootOutcome::Restarted;
};

// Implements UpgradeSteps without a network: each call appends a line to log, and every step
// except settle ends it with the record's progress as read from disk at that moment, so a test
// sees both the order of steps and what the record said before each one.
class ScriptedSteps final : public UpgradeSteps {
public:
    std::vector<std::string> log;
    // Taken from the front, one per reboot call; a test must queue at least as many entries as the
    // plan makes reboots.
    std::deque<Back> reboots;  // what each reboot brings back

    // Builds a Camera from a scripted discovery reply and keeps ownership in cameras_, so the
    // returned raw pointer stays valid for the whole test, also after later reboots hand back
    // newer cameras.
    Camera* make(const Back& back) {
        cameras_.push_back(std::make_unique<Camera>(
            testsupport::discoveryAck(back.model, back.mac, 0x0A4D0114, 0xFFFFFF00, back.serial), 0x0A4D0101,
            0xFFFFFF00));
        return cameras_.back().get();
    }
    Camera* reboot(Camera* camera, const char* alternative, RebootOutcome& outcome) override {
        // The " or <alternative>" part appears only for a non-empty alternative, as in "reboot or
        // 102030400000 [started]".
        log.push_back(std::string("reboot") + (*alternative ? std::string(" or ") + alternative : "") + record());
        const Back back = reboots.front();
        reboots.pop_front();
        outcome = back.outcome;
        // Only a restart hands back a new Camera; any other outcome returns the camera passed in,
        // and outcome tells the plan that the reboot failed.
        return back.outcome == RebootOutcome::Restarted ? make(back) : camera;
    }
    bool program(Camera*, const String::String& file) override {
        // Only the file name is logged, whatever folder the path carries, so the expected lines
        // read "program VX1000_2_13.srec".
        log.push_back("program " + fs::path(file.c_str()).filename().string() + record());
        return true;
    }
    bool restore(Camera*, const std::string& file, bool sensorOnly) override {
        // sensorOnly picks between the two texts the tests compare against, e.g. "restore sensor
        // data from vx-1000_1234.conf [pof]" for a camera that kept its identity.
        log.push_back((sensorOnly ? "restore sensor data from " : "restore identity and sensor data from ") + file +
                      record());
        return true;
    }
    // Settle does not read the record, so its line never carries a bracketed progress.
    void settle(uint32_t milliseconds) override { log.push_back("settle " + std::to_string(milliseconds)); }

private:
    // The record's progress as the file in the working folder has it when a step begins.
    static std::string record() {
        // A relative name: it resolves in the current folder, which SetUp has set to this test's
        // own folder.
        std::ifstream in(upgradeRecordFileName(kMAC));
        // No record file: the log line gets no suffix at all.
        if (!in) return "";
        std::stringstream text;
        text << in.rdbuf();
        std::string reason;
        const auto parsed = parseUpgradeRecord(text.str(), reason);
        // A file that exists but does not parse is marked, not ignored, so a damaged write would
        // show in the log.
        if (!parsed) return " [record unreadable]";
        switch (parsed->progress) {
            case UpgradeProgress::Started: return " [started]";
            case UpgradeProgress::SrecProgrammed: return " [srec]";
            case UpgradeProgress::PofProgrammed: return " [pof]";
        }
        // Reached only by a progress value outside the three cases above.
        return "";
    }
    // Owns every camera make produced, so pointers handed to the plan outlive the run.
    std::vector<std::unique_ptr<Camera>> cameras_;
};

// Each test runs in its own temporary folder, holding a record already written with progress
// Started.
struct UpgradeRun : ::testing::Test {
    // Taken before SetUp changes the working folder, so TearDown can return to it before removing
    // the test's folder.
    fs::path previous = fs::current_path();
    fs::path folder;
    ScriptedSteps steps;
    // The record the plan starts from; its file names are the ones the expected log lines show.
    UpgradeRecord record{"VX-1000", kMAC, "1234", "10.77.1.20", "fw/", "VX1000_2_13.srec", "VX1000_2_13.pof",
                         "VX1000_2_13.xml", "vx-1000_1234.conf", UpgradeProgress::Started};
    std::string err;

    void SetUp() override {
        // The test's name in the folder name keeps the tests from sharing a record file.
        folder = fs::temp_directory_path() /
                 (std::string("upgrade-run-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        fs::current_path(folder);
        std::string reason;
        // Written before the run, so the first step already logs "[started]".
        ASSERT_TRUE(writeUpgradeRecord(record, reason)) << reason;
    }
    void TearDown() override {
        // Leave the folder first, then remove it together with any record the run left.
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    PlanRun runCaseC() {
        // Before the run the camera reports kMAC and serial "1234"; the plan also gets the
        // record's files and its calibration.
        PlanRun run{steps, steps.make({"VX-1000", kMAC, "1234"}), record.files(), record.calibration, record};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Console output is captured so the tests stay quiet; only stderr is kept, for the
        // messages the tests look for.
        run.run(upgradePlan(UpgradeCase::SrecPofXml));
        // settleRecord runs after the plan and decides whether the record file stays; recordThere
        // is checked only after it.
        run.settleRecord();
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return run;
    }
    bool recordThere() const { return fs::exists(upgradeRecordFileName(kMAC)); }
};

// Three reboots: the first returns the same camera, the second returns it under another identifier
// without a serial, so identity and sensor data are restored, and the third shows it under kMAC
// again; only then does the record go.
TEST_F(UpgradeRun, AnErasedCameraGetsItsIdentityBackAndTheRecordGoesOnlyOnceItIsItselfAgain) {
    steps.reboots = {{"VX-1000", kMAC, "1234"}, {"VX-1000-R2", "102030400000", ""}, {"VX-1000-R2", kMAC, "1234"}};
    const PlanRun run = runCaseC();
    // The suffixes trace the record: it says [started] until the srec is programmed, [srec] until
    // the pof is, then [pof] up to the last reboot.
    EXPECT_EQ(steps.log, (Steps{"reboot or 102030400000 [started]", "program VX1000_2_13.srec [started]",
                                "program VX1000_2_13.pof [srec]", "reboot or 102030400000 [pof]",
                                "restore identity and sensor data from vx-1000_1234.conf [pof]",
                                "program VX1000_2_13.xml [pof]", "settle 5000", "reboot or 003053000001 [pof]"}));
    EXPECT_TRUE(run.succeeded);
    EXPECT_FALSE(recordThere());
    EXPECT_EQ(err, "");
}

// The second reboot brings back the original identity, so only sensor data is restored and the
// plan ends with the settle after seven steps.
TEST_F(UpgradeRun, ACameraThatKeptItsIdentityGetsOnlyItsSensorDataAndNoThirdReboot) {
    steps.reboots = {{"VX-1000", kMAC, "1234"}, {"VX-1000", kMAC, "1234"}};
    const PlanRun run = runCaseC();
    // ASSERT stops the test on a wrong size, so indexing the log below stays in range.
    ASSERT_EQ(steps.log.size(), 7u);
    EXPECT_EQ(steps.log[4], "restore sensor data from vx-1000_1234.conf [pof]");
    EXPECT_EQ(steps.log.back(), "settle 5000");
    EXPECT_TRUE(run.succeeded);
    EXPECT_FALSE(recordThere());
}

TEST_F(UpgradeRun, ARebootThatDidNotHappenStopsThePlanAndTheRecordStaysForTheNextRun) {
    // The second entry reports DidNotRestart; ScriptedSteps then hands back the old camera and the
    // plan goes no further.
    steps.reboots = {{"VX-1000", kMAC, "1234"}, {"", "", "", RebootOutcome::DidNotRestart}};
    const PlanRun run = runCaseC();
    EXPECT_EQ(steps.log.back(), "reboot or 102030400000 [pof]");
    // Four steps: the first reboot, the two programs and the failed reboot.
    EXPECT_EQ(steps.log.size(), 4u) << "nothing after the failed reboot";
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_NE(err.find("the upgrade stops here; upgrade-003053000001.txt stays"), std::string::npos) << err;
}

TEST_F(UpgradeRun, ACameraThatComesBackAsAnotherIsAFailureAndTheRecordStays) {
    // The third reboot again shows the other identifier, so the camera never becomes itself again
    // and the run fails.
    steps.reboots = {{"VX-1000", kMAC, "1234"}, {"VX-1000-R2", "102030400000", ""}, {"VX-1000-R2", "102030400000", ""}};
    const PlanRun run = runCaseC();
    EXPECT_FALSE(run.succeeded);
    EXPECT_TRUE(recordThere());
    EXPECT_NE(err.find("the camera came back as 102030400000"), std::string::npos) << err;
}

}  // namespace
