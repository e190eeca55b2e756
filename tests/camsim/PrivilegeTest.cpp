// The control channel privilege: one holder, access denied to others, expiry after the heartbeat timeout.
#include "CameraTestSupport.h"

using namespace camsimtest;

using Privilege = CameraFixture;

TEST_F(Privilege, WritesNeedControl) {
    // Until the host takes control, its write is refused with 0x8006; after `takeControl` the same
    // write succeeds and `ccpHolder` names the host.
    EXPECT_EQ(get16(ack(writereg(1, 0xA408, 1)), 0), 0x8006u);
    takeControl();
    EXPECT_EQ(get16(ack(writereg(2, 0xA408, 1)), 0), 0u);
    EXPECT_EQ(camera->ccpHolder(), host);
}

TEST_F(Privilege, OthersAreDeniedWhileAHostHoldsControl) {
    takeControl();
    // The second endpoint is refused on every access while the host holds control, including reads
    // and memory writes.
    EXPECT_EQ(get16(ack(writereg(1, 0x0A00, 3), other), 0), 0x8006u);
    EXPECT_EQ(get16(ack(writereg(2, 0xA408, 1), other), 0), 0x8006u);
    EXPECT_EQ(get16(ack(readreg(3, {0x0A00}), other), 0), 0x8006u) << "exclusive access shuts out readers too";
    EXPECT_EQ(get16(ack(writemem(4, 0x0200, Bytes(4, 'x')), other), 0), 0x8006u);
    // The same address from another port is another application.
    EXPECT_EQ(get16(ack(writereg(5, 0x0A00, 3), camsim::Endpoint{hostIp, 50002}), 0), 0x8006u);
    // Discovery is for everybody.
    EXPECT_EQ(get16(ack(gvcp(0x0002, 6, {}, 0x11), other), 0), 0u);
}

TEST_F(Privilege, ControlWithoutExclusiveLetsOthersRead) {
    // Writing 2 to 0x0A00 gives the host control without exclusive access, so `other` may still
    // read and sees that 2 at offset 8 of its read acknowledge.
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 2)), 0), 0u);
    Bytes a = ack(readreg(2, {0x0A00}), other);
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get32(a, 8), 2u);
    // Reading is all `other` gets: its write is still refused.
    EXPECT_EQ(get16(ack(writereg(3, 0xA408, 1), other), 0), 0x8006u);
}

TEST_F(Privilege, ReleasingHandsControlOn) {
    takeControl();
    // Writing 0 releases the privilege; `ccpHolder` becomes empty, so the second endpoint's
    // `takeControl` can succeed.
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 0)), 0), 0u);
    EXPECT_FALSE(camera->ccpHolder());
    takeControl(other);
}

TEST_F(Privilege, ExpiresWhenTheHolderFallsSilentForTheHeartbeatTimeout) {
    takeControl();
    // Heartbeat timeout becomes 8000 ms; each loop pass waits 1000 ms and then reads, and that
    // read alone refreshes the grant.
    ASSERT_EQ(get16(ack(writereg(1, 0x0938, 8000)), 0), 0u);
    // Any command of the holder keeps the grant alive; a heartbeat read every second is plenty.
    for (int i = 0; i < 12; ++i) {
        tick(1000);
        Bytes a = ack(readreg(10 + i, {0x0A00}));
        ASSERT_EQ(get32(a, 8), 3u) << "second " << i + 1;
    }
    // 8000 ms after the last read, CCP still reads 3; one more millisecond ends the grant, so
    // expiry needs silence strictly longer than the timeout.
    tick(8000);
    EXPECT_EQ(camera->ccp(), 3u) << "exactly the timeout is not yet past it";
    tick(1);
    EXPECT_EQ(camera->ccp(), 0u);
    EXPECT_FALSE(camera->ccpHolder());
    takeControl(other);
    EXPECT_EQ(get16(ack(writereg(2, 0xA408, 1)), 0), 0x8006u) << "the old holder has lost it";
    bool logged = false;
    for (auto& l : camera->log()) logged |= l.find("privilege-expired") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Privilege, CommandsFromOthersDoNotKeepTheGrantAlive) {
    takeControl();
    // Four seconds of discovery from `other` pass the 3000 ms default, and the host's grant lapses
    // because only the holder's commands refresh it.
    for (int i = 0; i < 4; ++i) {
        tick(1000);
        gv(gvcp(0x0002, 20 + i, {}, 0x11), other);
    }
    EXPECT_EQ(camera->ccp(), 0u) << "default heartbeat timeout is 3000 ms";
}

// ---- another host that holds the camera ----

namespace {

// Splits `text` on single spaces, so double spaces yield empty words and empty text yields none. A
// parse error fails the expectation, but `h` is still returned.
camsim::ForeignHold hold(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    camsim::ForeignHold h;
    EXPECT_EQ(camsim::parseForeignHold(words, h), "") << text;
    return h;
}

// The highest host address of the camera's subnet, where the other host sits by default.
constexpr camsim::Endpoint foreignHost{0x0A4D01FE, 49152};

}  // namespace

TEST_F(Privilege, AnotherHostWithExclusiveAccessShutsUsOutAndKeepsItsHeartbeat) {
    camera->holdControl(hold("exclusive"), now);
    // The hold is checked only after a tick, here of zero time.
    tick(0);
    EXPECT_EQ(camera->ccpHolder(), foreignHost);
    // As a camera refuses it: our privilege write, and with exclusive access even our reads.
    EXPECT_EQ(get16(ack(writereg(1, 0x0A00, 3)), 0), 0x8006u);
    // Exclusive foreign access refuses our register reads and memory reads alike.
    EXPECT_EQ(get16(ack(readreg(2, {0x0008, 0x000C})), 0), 0x8006u);
    EXPECT_EQ(get16(ack(readmem(3, 0xA5C0, 64)), 0), 0x8006u);
    EXPECT_EQ(get16(ack(gvcp(0x0002, 4, {}, 0x11)), 0), 0u) << "discovery is for everybody";
    // Its heartbeat keeps reaching the camera: no timeout ends its grant.
    tick(60000);
    EXPECT_EQ(camera->ccpHolder(), foreignHost);
    EXPECT_EQ(camera->ccp(), 1u);
    // A "none" hold frees the channel at once, without a tick.
    camera->holdControl(hold("none"), now);
    EXPECT_FALSE(camera->ccpHolder());
    takeControl();
}

TEST_F(Privilege, AnotherHostWithControlAccessLetsUsReadButNotTakeControl) {
    camera->holdControl(hold("control ms=2000"), now);
    tick(0);
    // With a control-only foreign hold, CCP is readable from our side and reads 2.
    EXPECT_EQ(readRegister(0x0A00), 2u);
    EXPECT_EQ(get16(ack(writereg(1, 0x0A00, 3)), 0), 0x8006u);
    // With ms=2000 the hold still stands at 1999 ms and ends at exactly 2000 ms, unlike the
    // heartbeat expiry, which needs a millisecond past its timeout.
    tick(1999);
    EXPECT_EQ(camera->ccpHolder(), foreignHost);
    tick(1);
    EXPECT_FALSE(camera->ccpHolder()) << "it lets go after its time";
    EXPECT_EQ(logLines({"\"event\":\"foreign-release\"", "\"why\":\"time\""}).size(), 1u);
    takeControl();
    // Ten seconds of our own reads keep our grant alive, and the foreign host never takes the
    // channel back.
    for (int second = 0; second < 10; ++second) {
        tick(1000);
        EXPECT_EQ(readRegister(0x0A00), 3u);
    }
    EXPECT_EQ(get16(ack(writereg(2, 0xA408, 1)), 0), 0u) << "and does not come back";
}

TEST_F(Privilege, AnotherHostTakesTheChannelTheMomentItIsFree) {
    takeControl();
    camera->holdControl(hold("exclusive ms=5000"), now);
    tick(100);
    // The foreign hold waits 100 ms and more while we hold control, then takes the channel on the
    // first tick after our release.
    EXPECT_EQ(camera->ccpHolder(), host) << "it waits while we hold control";
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 0)), 0), 0u);
    tick(0);
    EXPECT_EQ(camera->ccpHolder(), foreignHost);
    tick(5000);
    EXPECT_FALSE(camera->ccpHolder());
}

TEST_F(Privilege, ABootEndsAnotherHostsHoldUnlessItTakesTheCameraAfterEveryBoot) {
    for (bool everyBoot : {false, true}) {
        SCOPED_TRACE(everyBoot ? "every boot" : "once");
        // `make` builds a fresh camera for each mode, and each pass runs two 500 ms power cycles.
        make(defaultConfig());
        camera->holdControl(hold(std::string("exclusive every_boot=") + (everyBoot ? "1" : "0")), now);
        tick(0);
        ASSERT_EQ(camera->ccpHolder(), foreignHost);
        for (int boot = 0; boot < 2; ++boot) {
            camera->powerCycle(now, 500);
            tick(500);
            ASSERT_EQ(camera->power(), camsim::Power::On);
            if (everyBoot) {
                EXPECT_EQ(camera->ccpHolder(), foreignHost) << "it grabs the camera as soon as it is up";
                EXPECT_EQ(get16(ack(writereg(1, 0x0A00, 3)), 0), 0x8006u);
            } else {
                EXPECT_FALSE(camera->ccpHolder()) << "the privilege does not survive a restart";
            }
        }
    }
}

TEST_F(Privilege, AnotherHostCanWaitForAStepOfTheCamera) {
    // With after=stored-pof the foreign host waits for a stored POF image, so our control taken at
    // 1000 ms is unaffected.
    camera->holdControl(hold("exclusive ms=3000 after=stored-pof"), now);
    tick(1000);
    takeControl();
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 0)), 0), 0u);
    storeImage(camsim::Channel::Pof, Bytes(700, 0x5A));
    // The foreign host grabs the free channel in `storeImage` itself, with no tick in between.
    EXPECT_EQ(camera->ccpHolder(), foreignHost) << "the channel was free when the image was stored";
    EXPECT_EQ(get16(ack(writereg(2, 0x0A00, 3)), 0), 0x8006u) << "so nobody can ask for the reboot now";
}
