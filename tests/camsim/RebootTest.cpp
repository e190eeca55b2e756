// Reboot by register and power cycle: the camera falls silent, takes its link down and comes back fresh.
#include "CameraTestSupport.h"

using namespace camsimtest;
using camsim::LinkAction;

using Reboot = CameraFixture;

TEST_F(Reboot, RegisterCommandAcknowledgesAnswersForTheLingerTimeThenGoesSilentForTheRebootTime) {
    takeControl();
    ack(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFFFF00, 0));
    camera->takeLinkActions();
    Bytes a = ack(writereg(1, 0xA3E8, 0xAFFE));
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get16(a, 2), 0x0083u);
    // A camera that acknowledged a reboot goes on answering for a while, at its forced address still.
    tick(290);
    EXPECT_TRUE(camera->takeLinkActions().empty());
    EXPECT_EQ(get32(ack(gvcp(0x0002, 2, {}, 0x11)), 44), 0x0A4D0150u);
    tick(10);
    auto down = camera->takeLinkActions();
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].kind, LinkAction::Down);
    EXPECT_TRUE(gv(gvcp(0x0002, 3, {}, 0x11)).empty());
    // The link went down 300 ms after the command; it comes back 300 ms later.
    tick(299);
    EXPECT_TRUE(gv(gvcp(0x0002, 4, {}, 0x11)).empty());
    EXPECT_TRUE(camera->takeLinkActions().empty());
    tick(1);
    auto up = camera->takeLinkActions();
    ASSERT_EQ(up.size(), 2u);
    // The forced address is gone: the camera is back at its own address, with nobody in control.
    EXPECT_EQ(up[0].kind, LinkAction::SetAddress);
    EXPECT_EQ(up[0].ip, camIp);
    EXPECT_EQ(up[1].kind, LinkAction::Up);
    EXPECT_EQ(get32(ack(gvcp(0x0002, 5, {}, 0x11)), 44), camIp);
    EXPECT_EQ(camera->ccp(), 0u);
}

TEST_F(Reboot, OtherValuesAndCamerasWithoutSoftwareRebootDoNothing) {
    takeControl();
    EXPECT_EQ(get16(ack(writereg(1, 0xA3E8, 0x1234)), 0), 0u);
    tick(1000);
    EXPECT_TRUE(camera->takeLinkActions().empty());
    auto c = defaultConfig();
    c.rebootCapability = 0;
    make(c);
    takeControl();
    EXPECT_EQ(get16(ack(writereg(2, 0xA3E8, 0xAFFE)), 0), 0x8003u);
    tick(1000);
    EXPECT_TRUE(camera->takeLinkActions().empty());
}

TEST_F(Reboot, PowerOffUntilPowerOn) {
    camera->powerOff(now);
    EXPECT_EQ(camera->takeLinkActions().at(0).kind, LinkAction::Down);
    tick(60000);
    EXPECT_TRUE(gv(gvcp(0x0002, 1, {}, 0x11)).empty());
    camera->powerOn(now);
    EXPECT_EQ(camera->takeLinkActions().back().kind, LinkAction::Up);
    EXPECT_EQ(ack(gvcp(0x0002, 2, {}, 0x11)).size(), 256u);
}

TEST_F(Reboot, PowerCycleComesBackAfterTheGivenTime) {
    camera->powerCycle(now, 500);
    tick(499);
    EXPECT_EQ(camera->power(), camsim::Power::Off);
    tick(1);
    EXPECT_EQ(camera->power(), camsim::Power::On);
}

TEST_F(Reboot, CommittedDeviceInformationDecidesTheIdentityAfterRestart) {
    takeControl();
    ASSERT_EQ(get16(ack(writereg(1, 0xA410, 0x0011)), 0), 0u);
    ASSERT_EQ(get16(ack(writereg(2, 0xA414, 0x22334455)), 0), 0u);
    Bytes serial(64, 0);
    serial[0] = 'N', serial[1] = 'E', serial[2] = 'W';
    ASSERT_EQ(get16(ack(writemem(3, 0xA424, serial)), 0), 0u);
    camera->reboot(now);
    tick(300);
    EXPECT_EQ(camera->mac(), 0x003053112233ull) << "without commit the old identity stays";
    takeControl();
    ack(writereg(4, 0xA410, 0x0011));
    ack(writereg(5, 0xA414, 0x22334455));
    ack(writemem(6, 0xA424, serial));
    ack(writereg(7, 0xA404, 1));
    camera->reboot(now);
    tick(300);
    EXPECT_EQ(camera->mac(), 0x001122334455ull);
    EXPECT_EQ(camera->serial(), "NEW");
}

TEST_F(Reboot, ALateAcknowledgeOfTheRebootCommandStillLeavesBeforeTheLinkDrops) {
    // A camera that goes down as soon as it can.
    auto c = defaultConfig();
    c.rebootLingerMs = 0;
    make(c);
    takeControl();
    camera->faults().gvcpDelayMs = 40;
    camera->faults().pendingAckFirst = true;
    camera->faults().pendingMs = 60;
    EXPECT_TRUE(gv(writereg(1, 0xA3E8, 0xAFFE)).empty());
    std::vector<camsim::Outgoing> sent;
    bool down = false;
    for (int ms = 0; ms < 200 && !down; ++ms) {
        tick(1);
        for (auto& o : camera->takeDue(now)) sent.push_back(o);
        for (auto& a : camera->takeLinkActions()) down |= a.kind == LinkAction::Down;
    }
    EXPECT_TRUE(down);
    ASSERT_EQ(sent.size(), 2u) << "pending acknowledge, then the acknowledge, both before the link went down";
    EXPECT_EQ(get16(sent[1].bytes, 2), 0x0083u);
}
