// The control channel privilege: one holder, access denied to others, expiry after the heartbeat timeout.
#include "CameraTestSupport.h"

using namespace camsimtest;

using Privilege = CameraFixture;

TEST_F(Privilege, WritesNeedControl) {
    EXPECT_EQ(get16(ack(writereg(1, 0xA408, 1)), 0), 0x8006u);
    takeControl();
    EXPECT_EQ(get16(ack(writereg(2, 0xA408, 1)), 0), 0u);
    EXPECT_EQ(camera->ccpHolder(), host);
}

TEST_F(Privilege, OthersAreDeniedWhileAHostHoldsControl) {
    takeControl();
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
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 2)), 0), 0u);
    Bytes a = ack(readreg(2, {0x0A00}), other);
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get32(a, 8), 2u);
    EXPECT_EQ(get16(ack(writereg(3, 0xA408, 1), other), 0), 0x8006u);
}

TEST_F(Privilege, ReleasingHandsControlOn) {
    takeControl();
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 0)), 0), 0u);
    EXPECT_FALSE(camera->ccpHolder());
    takeControl(other);
}

TEST_F(Privilege, ExpiresWhenTheHolderFallsSilentForTheHeartbeatTimeout) {
    takeControl();
    ASSERT_EQ(get16(ack(writereg(1, 0x0938, 8000)), 0), 0u);
    // Any command of the holder keeps the grant alive; a heartbeat read every second is plenty.
    for (int i = 0; i < 12; ++i) {
        tick(1000);
        Bytes a = ack(readreg(10 + i, {0x0A00}));
        ASSERT_EQ(get32(a, 8), 3u) << "second " << i + 1;
    }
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
    for (int i = 0; i < 4; ++i) {
        tick(1000);
        gv(gvcp(0x0002, 20 + i, {}, 0x11), other);
    }
    EXPECT_EQ(camera->ccp(), 0u) << "default heartbeat timeout is 3000 ms";
}
