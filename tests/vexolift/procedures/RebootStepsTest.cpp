// The reboot's steps in their order, without a network: what is asked of the camera, when the list is
// looked at again, and what the camera that comes back is given.
#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "device/CameraRegisters.h"
#include "procedures/Reboot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

using testsupport::ScriptedSurroundings;
using Steps = std::vector<std::string>;

constexpr uint32_t kAddress = 0x0A4D0114;  // 10.77.1.20
constexpr uint32_t kPlaceholderAddress = 0x0A4D01C8;

struct RebootSteps : ::testing::Test {
    ScriptedSurroundings around;
    Camera* camera = nullptr;
    void SetUp() override {
        camera = around.add({"VX-1000", "003053000001", kAddress});
        around.registers = {{kRegFeatureFlags, kFeatureRebootCapabilityReadable}, {kRegRebootCapability, kRebootsOnCommand}};
    }
    Camera* reboot(RebootOutcome& outcome, const char* alternative = "") {
        return testsupport::capturing(printed, [&] { return rebootAndFind(around, camera, alternative, &outcome); });
    }
    testsupport::Printed printed;
    const std::string& out = printed.out;
    const std::string& err = printed.err;
};

TEST_F(RebootSteps, ByCommandTheCameraIsSeenGoneBeforeTheListIsLookedAtAndThenGetsItsAddressBack) {
    around.probeAnswers = "SSNNN";  // it answers for a while after acknowledging the command
    around.discoveries = {{}, {{"VX-1000", "003053000001", 0xA9FE0005}}};  // back on a fallback address
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    Camera* found = reboot(outcome);
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->getMACAddress(), "003053000001");
    EXPECT_EQ(found->getCurrentIPAddress(), kAddress) << "its old address given back";
    // Looks 100 ms apart while it still answers, through the session that sent the command; a second between
    // passes and before the address goes back.
    EXPECT_EQ(around.steps(), (Steps{"open 003053000001", "read 0xB088", "read 0xA3DC", "write 0xA3E8=0xAFFE",
                                     "sleep 198", "close", "discover", "sleep 1000", "discover", "sleep 2000",
                                     "force 003053000001 10.77.1.20", "open 003053000001", "close"}));
    // No discovery before its silence proved the restart: five silent rounds of a probe and a privilege read.
    const size_t firstDiscovery = std::find(around.log.begin(), around.log.end(), "discover") - around.log.begin();
    EXPECT_EQ(std::vector<std::string>(around.log.begin() + static_cast<long>(firstDiscovery) - 3,
                                       around.log.begin() + static_cast<long>(firstDiscovery)),
              (Steps{"probe N 100", "read 0xA00 (status -101)", "close"}));
    EXPECT_EQ(around.only({"probe N"}).size(), 5u);
    EXPECT_EQ(out, "\nrebooting device - please wait\ndevice powered up successful\n");
    EXPECT_EQ(err, "");
    // The history notes the camera as it was before the restart, and how long the whole reboot took: the
    // probes and privilege reads until 3 s of silence proved it gone, a second between passes and two before
    // its address went back.
    EXPECT_EQ(around.history({3, 4, 5, 6, 7, 8, 11, 12}),
              Steps{"VX-1000|003053000001|1234|10.77.1.20|reboot||restarted|6.7"});
}

TEST_F(RebootSteps, ACameraThatNeverGoesDownIsAFailedRebootAndNothingElseIsDone) {
    around.probeAnswers = "S";
    RebootOutcome outcome = RebootOutcome::Restarted;
    EXPECT_EQ(reboot(outcome), camera);
    EXPECT_EQ(outcome, RebootOutcome::DidNotRestart);
    EXPECT_EQ(around.only({"open", "read 0xB088", "read 0xA3DC", "write", "close", "discover", "force"}),
              (Steps{"open 003053000001", "read 0xB088", "read 0xA3DC", "write 0xA3E8=0xAFFE", "close"}));
    EXPECT_GE(around.now, kRestartGiveUpMicroseconds);
    EXPECT_LT(around.now, kRestartGiveUpMicroseconds + 200000) << "the limit ends the wait";
    EXPECT_EQ(err, "the camera 003053000001 still answers 30 s after the reboot command: it did not restart\n");
    EXPECT_EQ(around.actions(), Steps{"reboot||did not restart"});
}

TEST_F(RebootSteps, ACameraThatLostItsIdentityIsTakenUnderThePlaceholderAndGivenTheOldAddress) {
    around.probeAnswers = "SO";  // the placeholder answers at its address: it restarted
    around.discoveries = {{{"VX-1000", "003053000002", kAddress + 1}, {"VX-1000-R2", "102030400000", kPlaceholderAddress}}};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    Camera* found = reboot(outcome, "102030400000");
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->getMACAddress(), "102030400000");
    EXPECT_EQ(around.steps(), (Steps{"open 003053000001", "read 0xB088", "read 0xA3DC", "write 0xA3E8=0xAFFE",
                                     "sleep 99", "close", "discover", "sleep 2000", "force 102030400000 10.77.1.20",
                                     "open 102030400000", "close"}));
}

TEST_F(RebootSteps, WithoutTheCommandTheUserPowerCyclesTheCameraAndTheSessionIsTriedUntilItTakes) {
    around.registers = {{kRegFeatureFlags, 0}};  // the capability cannot be read: power cycled by hand
    around.openResults = {0, 0, 0, -3, -3, -3, 0};
    around.discoveries = {{{"VX-1000", "003053000001", kAddress}}};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    Camera* found = reboot(outcome);
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(around.steps(),
              (Steps{"open 003053000001", "read 0xB088", "close",
                     // polled every 3 s until it no longer takes a session: it lost power
                     "open 003053000001", "close", "sleep 3000", "open 003053000001", "close", "sleep 3000",
                     "open 003053000001 fails", "discover", "sleep 2000",
                     // forced again until a session takes, each time to what a fresh discovery shows
                     "force 003053000001 10.77.1.20", "open 003053000001 fails", "discover", "sleep 2000",
                     "force 003053000001 10.77.1.20", "open 003053000001 fails", "discover", "sleep 2000",
                     "force 003053000001 10.77.1.20", "open 003053000001", "close"}));
    EXPECT_EQ(out, "\ndisconnect device from power\nconnect device to power\ndevice powered up successful\n");
    EXPECT_EQ(around.actions(), Steps{"reboot||power-cycled"});
}

TEST_F(RebootSteps, ACameraWhoseCapabilityCannotBeReadIsPowerCycledByHand) {
    // The feature flags are refused, or the capability's answer is lost: either way no reboot command.
    for (const uint32_t silent : {kRegFeatureFlags, kRegRebootCapability}) {
        ScriptedSurroundings world;
        world.add({"VX-1000", "003053000001", kAddress});
        world.registers = around.registers;
        world.answers[silent] = {{silent == kRegFeatureFlags ? testsupport::kRefused : testsupport::kLost}};
        world.openResults = {0, -3};
        RebootOutcome outcome = RebootOutcome::ConnectFailed;
        testsupport::Printed shown;
        testsupport::capturing(shown, [&] { return rebootAndFind(world, world.cameras().at(0), "", &outcome); });
        EXPECT_EQ(shown.out,
                  "\ndisconnect device from power\nconnect device to power\ndevice powered up successful\n");
        EXPECT_EQ(outcome, RebootOutcome::Restarted);
        EXPECT_TRUE(world.only({"write"}).empty()) << "never sent the command";
    }
}

TEST_F(RebootSteps, ACapabilityReadLostOnTheWayIsAskedAgainBeforeAnyoneIsSentToThePowerSwitch) {
    // On a lossy link both reads lose their answers twice; the third time they come.
    around.answers[kRegFeatureFlags] = {{testsupport::kLost}, {testsupport::kLost}, {0}};
    around.answers[kRegRebootCapability] = {{testsupport::kLost}, {testsupport::kLost}, {0}};
    around.discoveries = {{}, {{"VX-1000", "003053000001", kAddress}}};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    reboot(outcome);
    EXPECT_EQ(out, "\nrebooting device - please wait\ndevice powered up successful\n");
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    EXPECT_EQ(around.only({"write 0xA3E8"}).size(), 1u) << "the reboot command went out";
}

TEST_F(RebootSteps, AProbeAnswerLostNowAndThenIsNoRestartWhileThePrivilegeIsStillOurs) {
    // The camera goes on answering for 1.5 s; three probe answers of four are lost. Its privilege reads
    // show it up and still ours, so nothing is looked for until it restarted.
    around.probeAnswers = "NNNS";
    around.privilegeAnswers = std::string(15, 'H') + "NNF";
    around.discoveries = {{{"VX-1000", "003053000001", kAddress}}};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    reboot(outcome);
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    const size_t firstDiscovery = std::find(around.log.begin(), around.log.end(), "discover") - around.log.begin();
    EXPECT_EQ(std::count(around.log.begin(), around.log.begin() + static_cast<long>(firstDiscovery), "read 0xA00"), 16)
        << "15 reads that showed it ours, then the one that found it free";
    EXPECT_EQ(around.log[firstDiscovery - 2], "read 0xA00") << "free again: that proved the restart";
}

TEST_F(RebootSteps, AnAddressIsNeverForcedAgainOnAnIdentityTheCameraNoLongerShows) {
    // Found under its own MAC address, it takes neither the address nor a session: it is restarting again and
    // comes back erased. The next FORCEIP goes to what the fresh discovery shows, the placeholder.
    around.probeAnswers = "N";
    around.discoveries = {{{"VX-1000", "003053000001", kAddress}},
                          {{"VX-1000", "102030400000", kPlaceholderAddress}}};
    around.openResults = {0, -2};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    Camera* found = reboot(outcome, "102030400000");
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->getMACAddress(), "102030400000");
    EXPECT_EQ(around.only({"force", "open", "discover"}),
              (Steps{"open 003053000001", "discover", "force 003053000001 10.77.1.20", "open 003053000001 fails",
                     "discover", "force 102030400000 10.77.1.20", "open 102030400000"}));
    EXPECT_EQ(err, "") << "a short wait says nothing";
}

TEST_F(RebootSteps, ALongWaitForTheCameraSaysOnceWhatItWaitsForAndGoesOn) {
    around.probeAnswers = "N";
    // Twelve passes without it, then three where it answers but is held by another host, then it is free.
    std::deque<std::vector<testsupport::SeenCamera>> passes(12, std::vector<testsupport::SeenCamera>{});
    passes.push_back({{"VX-1000", "003053000001", kAddress}});
    around.discoveries = passes;
    around.openResults = {0, -2, -2, -2, 0};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    reboot(outcome, "102030400000");
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    EXPECT_EQ(err, "waiting for the camera VX-1000 (003053000001 or 102030400000) to answer a discovery after its "
                   "restart; the program waits without a time limit, CTRL-C ends it\n");
    EXPECT_EQ(out, "\nrebooting device - please wait\ndevice powered up successful\n");
}

TEST_F(RebootSteps, ACameraThatAnswersButTakesNoSessionForLongSaysSoOnce) {
    around.probeAnswers = "N";
    around.discoveries = {{{"VX-1000", "003053000001", kAddress}}};
    around.openResults = {0, -2, -2, -2, -2, -2, -2, 0};
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    reboot(outcome);
    EXPECT_EQ(outcome, RebootOutcome::Restarted);
    EXPECT_EQ(err, "the camera VX-1000 answers as 003053000001 but takes neither its address 10.77.1.20 nor a session "
                   "(another host may hold it); the program keeps trying without a time limit, CTRL-C ends it\n");
}

TEST_F(RebootSteps, ACameraThatTakesNoSessionIsNotTouched) {
    around.openResults = {-3};
    RebootOutcome outcome = RebootOutcome::Restarted;
    EXPECT_EQ(reboot(outcome), camera);
    EXPECT_EQ(outcome, RebootOutcome::ConnectFailed);
    EXPECT_EQ(around.steps(), (Steps{"open 003053000001 fails"}));
    EXPECT_EQ(out, "connect failed\n");
    EXPECT_TRUE(around.actions().empty()) << "nothing was written to the camera";
}

}  // namespace
