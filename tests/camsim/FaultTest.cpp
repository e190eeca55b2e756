// Fault switches: lost, late, doubled, pending, wrong, short and broadcast acknowledges, and error addresses.
#include "CameraTestSupport.h"

using namespace camsimtest;

using Faults = CameraFixture;

// A drop share of 0.5 follows a fixed pattern rather than chance: counting from the first
// acknowledge, every second one is lost, so six requests give answered, lost, answered, lost,
// answered, lost.
TEST_F(Faults, DropShareIsEvenlySpread) {
    camera->faults().gvcpDrop = 0.5;
    std::vector<std::size_t> got;
    // Each entry is the number of datagrams one READREG produced: 1 when it was answered and 0
    // when it was dropped.
    for (int i = 0; i < 6; ++i) got.push_back(gv(readreg(1 + i, {0x0008})).size());
    EXPECT_EQ(got, (std::vector<std::size_t>{1, 0, 1, 0, 1, 0}));
    // A share of 1 loses every acknowledge.
    camera->faults().gvcpDrop = 1;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(gv(readreg(10 + i, {0x0008})).empty());
}

// flashDrop silences only the loader channels and leaves the GVCP drop share at zero.
TEST_F(Faults, FlashDropLosesLoaderReplies) {
    camera->faults().flashDrop = 1;
    EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 1), host).empty());
    EXPECT_EQ(camera->faults().gvcpDrop, 0.0);
    // Twelve bytes are the 8-byte acknowledge header plus the one 4-byte register value.
    EXPECT_EQ(ack(readreg(1, {0x0008})).size(), 12u) << "GVCP is not affected";
}

// A delayed acknowledge yields nothing when the request is sent. It is queued until it falls due,
// and nextEvent reports that moment so a caller can wait for it.
TEST_F(Faults, DelayHoldsTheAcknowledgeBack) {
    camera->faults().gvcpDelayMs = 150;
    EXPECT_TRUE(gv(readreg(1, {0x0008})).empty());
    now += camsim::Ms(149);
    // At 149 ms of 150 the acknowledge is still held back.
    EXPECT_TRUE(camera->takeDue(now).empty());
    EXPECT_EQ(camera->nextEvent(), now + camsim::Ms(1));
    now += camsim::Ms(1);
    // takeDue releases the acknowledge as soon as the clock reaches the due time, not only after
    // it.
    EXPECT_EQ(camera->takeDue(now).size(), 1u);
}

// With wrongAckIdFirst two acknowledges go out: first one whose id at offset 6 is neither the
// request's id nor zero, then the correct one.
TEST_F(Faults, WrongIdFirstThenTheRightOne) {
    camera->faults().wrongAckIdFirst = true;
    auto out = gv(readreg(77, {0x0008}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(get16(out[0].bytes, 6), 77u);
    EXPECT_NE(get16(out[0].bytes, 6), 0u);
    EXPECT_EQ(get16(out[1].bytes, 6), 77u);
}

// The pending acknowledge is sent at once with answer code 0x0089, a 4-byte payload, the request's
// id and, at offset 10, the announced wait in milliseconds. The real READREG acknowledge (0x0081)
// follows once that wait has passed.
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

// Each kind is one deformation. "short" cuts the acknowledge to 4 bytes, "length" states 8 payload
// bytes while carrying 4, "code" gives a wrong answer code, and "oversized" adds 1024 payload
// bytes with a length field that counts them.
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
        // A 4-byte acknowledge has no complete header, so its fields are not checked.
        if (c.size >= 8) {
            EXPECT_EQ(get16(a, 4), c.length) << c.kind;
            EXPECT_EQ(get16(a, 2), c.answer) << c.kind;
        }
    }
}

TEST_F(Faults, ErrorStatusForChosenAddresses) {
    takeControl();
    // errorAddresses maps an address to the status that any access touching it returns.
    camera->faults().errorAddresses = {{0xA808, 0x8006}, {0x0210, 0x8FFF}};
    // The third of four addresses fails. The acknowledge carries status 0x8006 and a length of 8,
    // which holds the two values read before the failing address.
    Bytes r = ack(readreg(1, {0xA800, 0xA804, 0xA808, 0xA80C}));
    EXPECT_EQ(get16(r, 0), 0x8006u);
    EXPECT_EQ(get16(r, 4), 8u) << "the values read before the failing address";
    EXPECT_EQ(get16(ack(writereg(2, 0xA808, 0)), 0), 0x8006u);
    // 512 bytes from 0x0200 reach 0x0210, so this read fails with that address's status.
    EXPECT_EQ(get16(ack(readmem(3, 0x0200, 512)), 0), 0x8FFFu) << "any access that covers the address";
    // 16 bytes from 0x0200 end at 0x020F, short of 0x0210, so this read succeeds.
    EXPECT_EQ(get16(ack(readmem(4, 0x0200, 16)), 0), 0u);
}

// broadcastAck sends discovery and FORCEIP acknowledges as broadcasts, still to the host's port. A
// READREG acknowledge stays unicast.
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

// silentAfter counts answers on GVCP and on the loader channels together. After the READREG
// acknowledge and one loader reply, the camera turns silent and sets its silent flag.
TEST_F(Faults, SilentAfterAnsweringSomeDatagramsOnBothChannels) {
    camera->faults().silentAfter = 2;
    EXPECT_EQ(ack(readreg(1, {0x0008})).size(), 12u);
    EXPECT_EQ(send(camsim::Channel::Bin, flashBegin(10, 1), host).size(), 1u) << "loader replies count too";
    EXPECT_TRUE(gv(readreg(2, {0x0008})).empty());
    EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 2), host).empty());
    EXPECT_TRUE(camera->faults().silent) << "and stays silent";
}

// A silent camera still writes its command log; only the answers are withheld.
TEST_F(Faults, SilentCameraStillLogs) {
    camera->faults().silent = true;
    EXPECT_TRUE(gv(readreg(1, {0x0008})).empty());
    ASSERT_EQ(camera->log().size(), 1u);
    EXPECT_NE(camera->log()[0].find("READREG"), std::string::npos);
}

// ---- answers of one kind ----

class KindFaults : public CameraFixture {
protected:
    // One request of every kind; the names of the kinds that got no answer.
    std::vector<std::string> unanswered() {
        // Names of the kinds whose request produced no datagram, in the order of the table below.
        std::vector<std::string> silent;
        std::uint32_t seq = 100;
        // Each entry sends one request and returns the number of datagrams that came back.
        // Discovery is delivered as a broadcast and its answer is collected through takeDue; probe
        // is the same discovery command sent unicast. Because seq starts at 100 in every call, the
        // bin request carries 101 each time.
        const std::pair<const char*, std::function<std::size_t()>> requests[] = {
            {"discovery", [&] { camera->onDatagram(camsim::Channel::Gvcp, gvcp(0x0002, 1, {}, 0x11), host, now,
                                                   camsim::Delivery::Broadcast);
                                return camera->takeDue(now).size(); }},
            {"probe", [&] { return gv(gvcp(0x0002, 2, {}, 0x11)).size(); }},
            {"forceip", [&] { return gv(forceip(0x003053112233ull, camIp, 0xFFFFFF00, 0)).size(); }},
            {"readreg", [&] { return gv(readreg(3, {0x0008})).size(); }},
            {"writereg", [&] { return gv(writereg(4, 0xA800, 1)).size(); }},
            {"readmem", [&] { return gv(readmem(5, 0xA5C0, 64)).size(); }},
            {"writemem", [&] { return gv(writemem(6, 0xA424, Bytes(8, 'x'))).size(); }},
            {"srec", [&] { return send(camsim::Channel::Srec, flashBegin(10), host).size(); }},
            {"pof", [&] { return send(camsim::Channel::Pof, flashBegin(10), host).size(); }},
            {"bin", [&] { return send(camsim::Channel::Bin, flashBegin(10, ++seq), host).size(); }},
        };
        // The requests run in table order, so one call uses up at most one answer of each kind.
        for (auto& [kind, request] : requests)
            if (request() == 0) silent.push_back(kind);
        return silent;
    }
};

// Without control the writes are answered "access denied": an answer all the same, which is all that counts here.
TEST_F(KindFaults, DropNextLosesOnlyTheAnswersOfItsKind) {
    // For each kind, "kind:2" loses the next two answers of that kind. The first two rounds report
    // only that kind as unanswered, and the third round reports none.
    for (const char* kind : {"discovery", "probe", "forceip", "readreg", "writereg", "readmem", "writemem", "srec",
                             "pof", "bin"}) {
        // applyFault returns an empty string when it accepts the setting.
        ASSERT_EQ(camsim::applyFault(camera->faults(), "drop_next", std::string(kind) + ":2"), "");
        EXPECT_EQ(unanswered(), std::vector<std::string>{kind});
        EXPECT_EQ(unanswered(), std::vector<std::string>{kind});
        EXPECT_TRUE(unanswered().empty()) << kind << ": two answers lost, then answered again";
    }
    // Each lost answer is logged as an ack-dropped event with its kind and the reason. For probe
    // that makes two lines, one per round.
    EXPECT_EQ(logLines({"\"event\":\"ack-dropped\"", "\"kind\":\"probe\"", "\"why\":\"drop_next\""}).size(), 2u);
}

TEST_F(KindFaults, AShareOfOneKindIsLostAndTheOthersAreNot) {
    // drop_share takes a comma-separated list of kind:share pairs.
    ASSERT_EQ(camsim::applyFault(camera->faults(), "drop_share", "pof:0.3,readreg:0.5"), "");
    unsigned pofLost = 0, readLost = 0, otherLost = 0;
    for (int round = 0; round < 20; ++round) {
        for (auto& kind : unanswered()) {
            pofLost += kind == "pof";
            readLost += kind == "readreg";
            otherLost += kind != "pof" && kind != "readreg";
        }
    }
    // The share is spread evenly over the rounds: 0.3 of 20 pof replies gives exactly 6 losses,
    // and 0.5 of 20 READREG acknowledges exactly 10.
    EXPECT_EQ(pofLost, 6u) << "30 % of 20, evenly spread";
    EXPECT_EQ(readLost, 10u);
    EXPECT_EQ(otherLost, 0u);
}

TEST_F(KindFaults, ARandomShareIsLostAsOnALossyLinkAndTheSeedRepeatsIt) {
    auto lostOf = [&](unsigned seed) {
        // Builds a fresh camera for each run, so every pattern starts from the same state and only
        // the seed differs.
        make(defaultConfig());
        EXPECT_EQ(camsim::applyFault(camera->faults(), "random_seed", std::to_string(seed)), "");
        EXPECT_EQ(camsim::applyFault(camera->faults(), "drop_random", "probe:0.3"), "");
        std::string pattern;
        // 'x' marks a probe that got no answer and '.' one that did.
        for (int i = 0; i < 200; ++i) pattern += gv(gvcp(0x0002, 1, {}, 0x11)).empty() ? 'x' : '.';
        return pattern;
    };
    const std::string a = lostOf(7), b = lostOf(7), c = lostOf(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // 30 % of 200 probes averages 60 losses; the bounds of 35 and 85 leave room for random spread.
    const auto lost = std::count(a.begin(), a.end(), 'x');
    EXPECT_GT(lost, 35);
    EXPECT_LT(lost, 85);
    EXPECT_NE(a.find("xxx"), std::string::npos) << "unlike an even share, losses come in runs now and then: " << a;
}

TEST_F(KindFaults, DoubledAndLateAnswers) {
    // duplicate sends a second copy of each READREG acknowledge 30 ms after the first. delay_ms
    // holds each bin loader reply back by 250 ms.
    ASSERT_EQ(camsim::applyFault(camera->faults(), "duplicate", "readreg:30"), "");
    ASSERT_EQ(camsim::applyFault(camera->faults(), "delay_ms", "bin:250"), "");
    auto first = gv(readreg(7, {0x0008}));
    ASSERT_EQ(first.size(), 1u);
    tick(29);
    EXPECT_TRUE(camera->takeDue(now).empty());
    tick(1);
    auto copy = camera->takeDue(now);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].bytes, first[0].bytes) << "the same acknowledge, id and all";
    EXPECT_EQ(gv(readmem(8, 0xA5C0, 64)).size(), 1u) << "other kinds are sent once";
    // No late copy of the READMEM acknowledge follows, even well past 30 ms.
    tick(100);
    EXPECT_TRUE(camera->takeDue(now).empty());

    // The bin reply is withheld when the request is sent and released only at 250 ms.
    EXPECT_TRUE(send(camsim::Channel::Bin, flashBegin(10, 1), host).empty());
    tick(249);
    EXPECT_TRUE(camera->takeDue(now).empty());
    tick(1);
    EXPECT_EQ(camera->takeDue(now).size(), 1u);
    EXPECT_EQ(send(camsim::Channel::Pof, flashBegin(10), host).size(), 1u) << "the other loaders answer at once";
}

// ---- writes that fail or are lost ----

TEST_F(Faults, AWriteFailsAsOftenAsToldAndReadsStayUnaffected) {
    // Control is taken so that the writes are carried out instead of denied.
    takeControl();
    // A setting is an address, optionally followed by ":status" for the status to return and "*n"
    // for how many writes fail. Without these, every write fails with 0x8FFF.
    struct Case {
        const char* setting;
        int failures;  // how many writes in a row fail; -1: every one
        unsigned status;
    } cases[] = {{"0xA810", -1, 0x8FFF}, {"0xA810*1", 1, 0x8FFF}, {"0xA810:0x8006*3", 3, 0x8006}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Resets all faults so that no write error from the previous case is left over.
        camera->faults() = camsim::Faults{};
        ASSERT_EQ(camsim::applyFault(camera->faults(), "write_error", c.setting), "");
        std::uint32_t stored = readRegister(0xA810);
        for (int i = 0; i < 5; ++i) {
            // For example, with "0xA810*1" write 0 fails and writes 1 to 4 succeed.
            const bool fails = c.failures < 0 || i < c.failures;
            Bytes a = ack(writereg(10 + i, 0xA810, 0x100 + i));
            EXPECT_EQ(get16(a, 0), fails ? c.status : 0u) << "write " << i;
            // Offset 10 of the WRITEREG acknowledge holds the number of writes done: 0 for a
            // failed write, 1 otherwise.
            EXPECT_EQ(get16(a, 10), fails ? 0u : 1u) << "the index says how many writes were done";
            if (!fails) stored = 0x100 + i;
            EXPECT_EQ(readRegister(0xA810), stored) << "reads are not affected, and a failed write stored nothing";
        }
    }
    // A WRITEMEM that covers the address fails as a whole.
    camera->faults() = camsim::Faults{};
    ASSERT_EQ(camsim::applyFault(camera->faults(), "write_error", "0xA428*1"), "");
    // The 64 bytes from 0xA424 cover 0xA428, so the whole WRITEMEM fails with 0x8FFF.
    EXPECT_EQ(get16(ack(writemem(20, 0xA424, Bytes(64, 'S'))), 0), 0x8FFFu);
    EXPECT_EQ(readRegister(0xA424), 0x534E3437u) << "SN47: nothing of it stored";
}

TEST_F(Faults, ALostWriteIsAcknowledgedButTheWordKeepsItsValue) {
    takeControl();
    // Each of the two addresses loses exactly one write.
    ASSERT_EQ(camsim::applyFault(camera->faults(), "write_lost", "0xA810*1,0xA42C*1"), "");
    Bytes a = ack(writereg(1, 0xA810, 0x1234));
    // A lost write is acknowledged as a success with index 1, the same as a stored one.
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get16(a, 10), 1u);
    EXPECT_EQ(readRegister(0xA810), 0u) << "only a read-back shows it";
    // The log line of that WRITEREG names the lost address.
    EXPECT_EQ(logLines({"\"cmd\":\"WRITEREG\"", "\"lost\":[\"0xA810\"]"}).size(), 1u);
    ack(writereg(2, 0xA810, 0x1234));
    EXPECT_EQ(readRegister(0xA810), 0x1234u) << "the next write is stored";
    // In a WRITEMEM only the word at the address is lost.
    EXPECT_EQ(get16(ack(writemem(3, 0xA424, Bytes(16, 'Z'))), 0), 0u);
    // The 16 bytes from 0xA424 cover 0xA424 to 0xA433. The words at 0xA428 and 0xA430 hold the
    // written 'Z' bytes, while the word at 0xA42C is lost and reads 0.
    EXPECT_EQ(readRegister(0xA428), 0x5A5A5A5Au);
    EXPECT_EQ(readRegister(0xA42C), 0u);
    EXPECT_EQ(readRegister(0xA430), 0x5A5A5A5Au);
    // A lost commit of the device information: a restart brings back what was there before.
    ASSERT_EQ(camsim::applyFault(camera->faults(), "write_lost", "0xA404"), "");
    // The write to 0xA410 goes through, but the following write to 0xA404 is lost, so after the
    // restart the MAC is still the configured one.
    ack(writereg(4, 0xA410, 0x0011));
    ack(writereg(5, 0xA404, 1));
    camera->reboot(now);
    // Lets the restart finish before the MAC is read.
    tick(300);
    EXPECT_EQ(camera->mac(), 0x003053112233ull);
}
