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

// The wait for a camera to go down, on the scripted clock: each probe takes its whole wait when nobody
// answers and 1 ms when the camera answers.
struct GoneRun {
    testsupport::ScriptedSurroundings around;
    size_t probes = 0;

    bool run(const char* answers) {  // one letter per probe, the last one repeats
        around.probeAnswers = answers;
        Camera* camera = around.add({"VX-1000", "003053000001", 0x0A4D0114});
        WaitDisplay wait("waiting", sleeperOf(around));
        const bool gone = waitUntilGone(around, camera, wait);
        for (const std::string& entry : around.only({"probe"})) {
            ++probes;
            EXPECT_EQ(entry.substr(8), std::to_string(kGoneProbePaceMilliseconds)) << entry;
        }
        return gone;
    }
};

TEST(RebootGone, ACameraCountsAsGoneOnlyAfterThreeSilentProbesInARowOrAnotherIdentity) {
    struct Case {
        const char* answers;
        bool gone;
        size_t probes;
    };
    const Case cases[] = {
        {"NNN", true, 3},
        {"SSSSNNN", true, 7},     // it answered for a while after the command, as real cameras do
        {"NNSNNSNNN", true, 9},   // a lossy link drops an answer now and then: that is not a restart
        {"SO", true, 2},          // the placeholder answering at its address: it did restart
        {"NNFN", true, 4},        // our own failure says nothing and breaks no run
        {"FFNNN", true, 5},
    };
    for (const Case& c : cases) {
        GoneRun gone;
        EXPECT_EQ(gone.run(c.answers), c.gone) << c.answers;
        EXPECT_EQ(gone.probes, c.probes) << c.answers;
    }
}

TEST(RebootGone, ACameraThatNeverGoesDownIsGivenUpAfterThirtySecondsWithProbesAbout100MsApart) {
    for (const char* answers : {"S", "NNS", "F"}) {
        GoneRun still;
        EXPECT_FALSE(still.run(answers)) << answers;
        EXPECT_GE(still.around.now, kGoneLimitMicroseconds);
        EXPECT_LT(still.around.now, kGoneLimitMicroseconds + 200000) << "the limit ends the wait";
        // One probe per 100 ms: about 300 in 30 s, never a flood.
        EXPECT_GE(still.probes, 290u) << answers;
        EXPECT_LE(still.probes, 301u) << answers;
    }
}

}  // namespace
