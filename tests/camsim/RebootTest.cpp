// Reboot by register and power cycle: the camera falls silent, takes its link down and comes back fresh.
#include "CameraTestSupport.h"

using namespace camsimtest;
using camsim::LinkAction;

using Reboot = CameraFixture;

TEST_F(Reboot, RegisterCommandAcknowledgesAnswersForTheLingerTimeThenGoesSilentForTheRebootTime) {
    ack(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFFFF00, 0));
    camera->takeLinkActions();
    takeControl();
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

// What the program's restart rule relies on: after any boot nobody holds control (CCP reads 0) and the heartbeat
// timeout is the default again, whatever brought the boot.
TEST_F(Reboot, NoPrivilegeSurvivesARestartHoweverItCame) {
    enum How { Command, PowerCycle, PowerCut };
    for (How how : {Command, PowerCycle, PowerCut}) {
        SCOPED_TRACE(how);
        make(defaultConfig());
        takeControl();
        ASSERT_EQ(get16(ack(writereg(1, 0x0938, 8000)), 0), 0u);
        if (how == Command) {
            ASSERT_EQ(get16(ack(writereg(2, 0xA3E8, 0xAFFE)), 0), 0u);
        } else if (how == PowerCycle) {
            camera->powerCycle(now, 300);
        } else {
            ASSERT_EQ(camsim::applyFault(camera->faults(), "cut_power_after", "session:300"), "");
            takeControl();
        }
        tick(700);
        ASSERT_EQ(power(), camsim::Power::On);
        EXPECT_EQ(readRegister(0x0A00, other), 0u) << "read from another host: nobody holds control";
        EXPECT_EQ(readRegister(0x0938), 3000u) << "the default timeout, not the 8000 we wrote";
        EXPECT_EQ(get16(ack(writereg(3, 0xA408, 1)), 0), 0x8006u) << "our old session is gone";
    }
}

TEST_F(Reboot, ACameraThatGoesDownLateAnswersWithItsOldSelfThenNothingAnswersWhileItBoots) {
    auto c = defaultConfig();
    c.rebootLingerMs = 1500;
    c.rebootMs = 1000;
    make(c);
    takeControl();
    ASSERT_EQ(get16(ack(writereg(1, 0xA3E8, 0xAFFE)), 0), 0u);
    EXPECT_EQ(logLines({"\"step\":\"reboot-ack\""}).size(), 1u);
    // For 1.5 s a probe still finds it as it was, and it still holds our privilege: a host that took three lost
    // probe answers for a restart would be wrong.
    for (int ms = 0; ms < 1500; ms += 100) {
        Bytes d = ack(gvcp(0x0002, 2, {}, 0x11));
        ASSERT_EQ(d.size(), 256u) << ms;
        EXPECT_EQ(get32(d, 20), 0x53112233u);
        EXPECT_EQ(readRegister(0x0A00), 3u);
        tick(100);
    }
    // Down: not a word on any channel while it boots, and no flash loader hears anything.
    for (int ms = 0; ms < 1000; ms += 100) {
        EXPECT_TRUE(gv(gvcp(0x0002, 3, {}, 0x11)).empty()) << ms;
        EXPECT_TRUE(gv(readreg(4, {0x0A00})).empty());
        EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 1), host).empty());
        EXPECT_TRUE(send(camsim::Channel::Srec, flashBegin(10), host).empty());
        tick(100);
    }
    EXPECT_EQ(ack(gvcp(0x0002, 5, {}, 0x11)).size(), 256u);
    EXPECT_EQ(logLines({"\"step\":\"boot\""}).size(), 1u);
}
