// Which camera of a fresh list is the one that was rebooted, and when a camera told to restart counts as gone.
#include "procedures/Reboot.h"

#include "CameraAck.h"
#include "ScriptedSurroundings.h"
#include "support/StatusLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Camera* add(CameraVector& cameras, const char* model, const char* mac) {
    auto* camera = new Camera(testsupport::discoveryAck(model, mac, 0x0A4D0114), 0x0A4D0101, 0xFFFFFF00);
    cameras.append(camera);
    return camera;
}

TEST(RebootMatch, FindsTheCameraByModelAndMACOrByTheAlternativeText) {
    CameraVector cameras;
    add(cameras, "VX-1000", "003053000002");  // same model, another MAC
    add(cameras, "VX-2000", "003053000001");  // another model, the same MAC
    Camera* placeholderLonger = add(cameras, "VX-1000-R2", "102030400000");
    Camera* wanted = add(cameras, "VX-1000", "003053000001");

    struct Case {
        const char* what;
        String::String model, mac, alternative;
        Camera* found;
    };
    const Case cases[] = {
        {"model and MAC", "VX-1000", "003053000001", "", wanted},
        {"no alternative: only the exact match", "VX-1000", "003053000009", "", nullptr},
        {"alternative with the same model: the first in the list", "VX-1000", "003053000009", "102030400000",
         placeholderLonger},
        {"alternative with a longer model", "VX-1000-R", "003053000009", "102030400000", placeholderLonger},
        {"the model must begin with the kept one", "VX-1000-R3", "003053000009", "102030400000", nullptr},
        {"comparisons are case-sensitive", "vx-1000", "003053000001", "", nullptr},
        {"an alternative text that nobody shows", "VX-1000", "003053000009", "003053000008", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findRebootedCamera(cameras, c.model, c.mac, c.alternative), c.found) << c.what;
    // A camera with the kept model and the alternative text that comes first wins over a later
    // exact match, as the list is walked in order.
    CameraVector ordered;
    Camera* first = add(ordered, "VX-1000", "102030400000");
    add(ordered, "VX-1000", "003053000001");
    EXPECT_EQ(findRebootedCamera(ordered, "VX-1000", "003053000001", "102030400000"), first);
}

// The looks after the reboot command, on the scripted clock: each probe takes its whole wait when nobody
// answers and 1 ms when the camera answers; each privilege read through the session that sent the command
// answers as the probe before it did unless scripted, and takes 600 ms when it gets no answer.
struct RestartRun {
    testsupport::ScriptedSurroundings around;
    size_t probes = 0, reads = 0;

    RestartJudgement run(const char* answers, const char* privilege = "") {  // the last letters repeat
        around.probeAnswers = answers;
        around.privilegeAnswers = privilege;
        Camera* camera = around.add({"VX-1000", "003053000001", 0x0A4D0114});
        OpenedSession session = around.open(camera);
        WaitDisplay wait("waiting", sleeperOf(around));
        const RestartJudgement judgement = waitForRestart(around, camera, session.session.get(), around.clock(), true, wait);
        for (const std::string& entry : around.only({"probe"})) {
            ++probes;
            EXPECT_EQ(entry.substr(8), std::to_string(kRestartLookPaceMilliseconds)) << entry;
        }
        reads = around.only({"read 0xA00"}).size();
        return judgement;
    }
};

TEST(RebootGone, ACameraCountsAsRestartedOnlyWhenItsAnswersOrALongSilenceProveIt) {
    struct Case {
        const char* answers;
        const char* privilege;
        RestartVerdict verdict;
        size_t probes;
    };
    const Case cases[] = {
        {"NNN", "", RestartVerdict::Restarted, 5},          // silent: five rounds, 3.5 s
        {"SSSSNNN", "", RestartVerdict::Restarted, 9},      // it answered for a while after the command, as real cameras do
        {"NNSNNSNNN", "", RestartVerdict::Restarted, 11},   // a lossy link drops an answer now and then: no restart yet
        {"SO", "", RestartVerdict::Restarted, 2},           // the placeholder answering at its address: it did restart
        {"SSSSF", "HHHHF", RestartVerdict::Restarted, 5},   // back at its address without our privilege
        {"NNNS", "NNND", RestartVerdict::Restarted, 4},     // another host took it at once
        {"N", "H", RestartVerdict::StillUp, 0},             // probe answers lost, but the privilege is ours all along
        {"S", "HHN", RestartVerdict::StillUp, 0},           // read answers lost, the probes answered
    };
    for (const Case& c : cases) {
        RestartRun restart;
        EXPECT_EQ(restart.run(c.answers, c.privilege).verdict, c.verdict) << c.answers << " " << c.privilege;
        if (c.probes > 0) {
            EXPECT_EQ(restart.probes, c.probes) << c.answers << " " << c.privilege;
        }
        EXPECT_EQ(restart.reads, restart.probes) << "a privilege read with each probe";
    }
}

TEST(RebootGone, ACameraThatNeverGoesDownIsGivenUpAfterThirtySecondsWithLooksAbout100MsApart) {
    for (const char* answers : {"S", "NNS", "F"}) {
        RestartRun still;
        EXPECT_EQ(still.run(answers, "H").verdict, RestartVerdict::StillUp) << answers;
        EXPECT_GE(still.around.now, kRestartGiveUpMicroseconds);
        EXPECT_LT(still.around.now, kRestartGiveUpMicroseconds + 200000) << "the limit ends the wait";
        // One look per 100 ms: about 300 in 30 s, never a flood.
        EXPECT_GE(still.probes, 290u) << answers;
        EXPECT_LE(still.probes, 301u) << answers;
    }
}

}  // namespace
