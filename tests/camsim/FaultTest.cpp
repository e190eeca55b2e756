// Fault switches: lost, late, doubled, pending, wrong, short and broadcast acknowledges, and error addresses.
#include "CameraTestSupport.h"

using namespace camsimtest;

using Faults = CameraFixture;

TEST_F(Faults, DropShareIsEvenlySpread) {
    camera->faults().gvcpDrop = 0.5;
    std::vector<std::size_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(gv(readreg(1 + i, {0x0008})).size());
    EXPECT_EQ(got, (std::vector<std::size_t>{1, 0, 1, 0, 1, 0}));
    camera->faults().gvcpDrop = 1;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(gv(readreg(10 + i, {0x0008})).empty());
}

TEST_F(Faults, FlashDropLosesLoaderReplies) {
    camera->faults().flashDrop = 1;
    EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 1), host).empty());
    EXPECT_EQ(camera->faults().gvcpDrop, 0.0);
    EXPECT_EQ(ack(readreg(1, {0x0008})).size(), 12u) << "GVCP is not affected";
}

TEST_F(Faults, DelayHoldsTheAcknowledgeBack) {
    camera->faults().gvcpDelayMs = 150;
    EXPECT_TRUE(gv(readreg(1, {0x0008})).empty());
    now += camsim::Ms(149);
    EXPECT_TRUE(camera->takeDue(now).empty());
    EXPECT_EQ(camera->nextEvent(), now + camsim::Ms(1));
    now += camsim::Ms(1);
    EXPECT_EQ(camera->takeDue(now).size(), 1u);
}

TEST_F(Faults, WrongIdFirstThenTheRightOne) {
    camera->faults().wrongAckIdFirst = true;
    auto out = gv(readreg(77, {0x0008}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(get16(out[0].bytes, 6), 77u);
    EXPECT_NE(get16(out[0].bytes, 6), 0u);
    EXPECT_EQ(get16(out[1].bytes, 6), 77u);
}

TEST_F(Faults, PendingAcknowledgeAnnouncesTheDelay) {
    camera->faults().pendingAckFirst = true;
    camera->faults().pendingMs = 40;
    auto out = gv(readreg(5, {0x0008}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get16(out[0].bytes, 2), 0x0089u);
    EXPECT_EQ(get16(out[0].bytes, 4), 4u);
    EXPECT_EQ(get16(out[0].bytes, 6), 5u);
    EXPECT_EQ(get16(out[0].bytes, 10), 40u);
    now += camsim::Ms(40);
    auto later = camera->takeDue(now);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(get16(later[0].bytes, 2), 0x0081u);
}

TEST_F(Faults, MalformedAcknowledges) {
    struct Case {
        const char* kind;
        std::size_t size;
        unsigned length, answer;
    } cases[] = {{"short", 4, 0, 0}, {"length", 12, 8, 0x0081}, {"code", 12, 4, 0x0091},
                 {"oversized", 12 + 1024, 4 + 1024, 0x0081}};
    for (auto& c : cases) {
        camera->faults().malformed = c.kind;
        Bytes a = ack(readreg(1, {0x0008}));
        ASSERT_EQ(a.size(), c.size) << c.kind;
        if (c.size >= 8) {
            EXPECT_EQ(get16(a, 4), c.length) << c.kind;
            EXPECT_EQ(get16(a, 2), c.answer) << c.kind;
        }
    }
}

TEST_F(Faults, ErrorStatusForChosenAddresses) {
    takeControl();
    camera->faults().errorAddresses = {{0xA808, 0x8006}, {0x0210, 0x8FFF}};
    Bytes r = ack(readreg(1, {0xA800, 0xA804, 0xA808, 0xA80C}));
    EXPECT_EQ(get16(r, 0), 0x8006u);
    EXPECT_EQ(get16(r, 4), 8u) << "the values read before the failing address";
    EXPECT_EQ(get16(ack(writereg(2, 0xA808, 0)), 0), 0x8006u);
    EXPECT_EQ(get16(ack(readmem(3, 0x0200, 512)), 0), 0x8FFFu) << "any access that covers the address";
    EXPECT_EQ(get16(ack(readmem(4, 0x0200, 16)), 0), 0u);
}

TEST_F(Faults, BroadcastAcknowledgesForDiscoveryAndForceIp) {
    camera->faults().broadcastAck = true;
    auto d = gv(gvcp(0x0002, 1, {}, 0x11));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].broadcast);
    EXPECT_EQ(d[0].to.port, host.port);
    auto f = gv(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFFFF00, 0));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].broadcast);
    auto r = gv(readreg(2, {0x0008}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].broadcast);
}

TEST_F(Faults, SilentAfterAnsweringSomeDatagramsOnBothChannels) {
    camera->faults().silentAfter = 2;
    EXPECT_EQ(ack(readreg(1, {0x0008})).size(), 12u);
    EXPECT_EQ(send(camsim::Channel::Bin, flashBegin(10, 1), host).size(), 1u) << "loader replies count too";
    EXPECT_TRUE(gv(readreg(2, {0x0008})).empty());
    EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 2), host).empty());
    EXPECT_TRUE(camera->faults().silent) << "and stays silent";
}

TEST_F(Faults, SilentCameraStillLogs) {
    camera->faults().silent = true;
    EXPECT_TRUE(gv(readreg(1, {0x0008})).empty());
    ASSERT_EQ(camera->log().size(), 1u);
    EXPECT_NE(camera->log()[0].find("READREG"), std::string::npos);
}
