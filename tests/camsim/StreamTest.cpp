// The stream source: leader, data and trailer packets, held-back packets and answers to resend requests.
#include "CameraTestSupport.h"

using namespace camsimtest;

using Stream = CameraFixture;

namespace {
// Builds a resend request as a GVCP command 0x0040 whose 12-byte body is two zero bytes, the block
// id, then the first and last packet ids asked for.
Bytes resend(unsigned block, std::uint32_t first, std::uint32_t last) {
    Bytes p;
    be16(p, 0), be16(p, block), be32(p, first), be32(p, last);
    return gvcp(0x0040, 0, p, 0x00);
}
}  // namespace

TEST_F(Stream, FrameIsLeaderDataAndTrailer) {
    // 10000 bytes in packets of 1500: 1464 payload bytes each, 7 data packets, the last with 1216 bytes.
    ASSERT_EQ(camera->startStream({hostIp, 6000}, 1, 10000, 1500, 10, 0, now), "");
    camera->advance(now);
    auto out = camera->takeDue(now);
    ASSERT_EQ(out.size(), 9u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Bytes& p = out[i].bytes;
        EXPECT_EQ(out[i].via, camsim::Channel::Stream);
        EXPECT_EQ(out[i].to.port, 6000u);
        EXPECT_EQ(get16(p, 0), 0u);
        EXPECT_EQ(get16(p, 2), 1u) << "block id";
        // The format byte is 1 for the leader (packet 0), 2 for the trailer (packet 8) and 3 for
        // every data packet. Bytes 5 to 7 then hold the 24-bit packet id, which counts up from 0.
        EXPECT_EQ(p[4], i == 0 ? 1 : i == 8 ? 2 : 3);
        EXPECT_EQ((p[5] << 16) | (p[6] << 8) | p[7], int(i));
    }
    EXPECT_EQ(out[1].bytes.size(), 8u + 1464);
    EXPECT_EQ(out[7].bytes.size(), 8u + 1216);
    // The leader carries the frame size at offset 24.
    EXPECT_EQ(get32(out[0].bytes, 24), 10000u);
}

TEST_F(Stream, HeldBackPacketsComeOnRequest) {
    // The test expects data packets 3 and 6, the multiples of 3 among ids 1 to 7, to be left out
    // of the first send: 9 − 2 = 7.
    ASSERT_EQ(camera->startStream({hostIp, 6000}, 2, 10000, 1500, 20, 3, now), "");
    camera->advance(now);
    auto first = camera->takeDue(now);
    EXPECT_EQ(first.size(), 7u) << "data packets 3 and 6 held back";
    for (auto& p : first) EXPECT_NE(get16(p.bytes, 6), 3u);
    auto again = gv(resend(1, 3, 3));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes[7], 3);
    EXPECT_EQ(again[0].bytes.size(), 8u + 1464);
    tick(20);
    EXPECT_EQ(camera->takeDue(now).size(), 7u) << "second frame";
    // After the second frame has gone out, block 1 still answers, here with one packet each for
    // ids 5, 6 and 7.
    EXPECT_EQ(gv(resend(1, 5, 7)).size(), 3u) << "an older frame can still be asked for";
    EXPECT_TRUE(gv(resend(9, 1, 2)).empty()) << "unknown block";
    EXPECT_TRUE(gv(resend(1, 100, 200)).empty()) << "packets beyond the frame";
    // A two-byte body is shorter than the 12 bytes a request needs, so no answer comes.
    EXPECT_TRUE(gv(gvcp(0x0040, 0, {0, 1}, 0x00)).empty()) << "short request";
}

TEST_F(Stream, RefusesImpossibleSettings) {
    // A packet size of 36 leaves no room for payload after the headers. Below that, a size of 0
    // and a powered-off camera are each refused with a reason.
    EXPECT_NE(camera->startStream({hostIp, 6000}, 1, 100, 36, 10, 0, now), "");
    EXPECT_NE(camera->startStream({hostIp, 6000}, 1, 0, 1500, 10, 0, now), "");
    camera->powerOff(now);
    EXPECT_NE(camera->startStream({hostIp, 6000}, 1, 100, 1500, 10, 0, now), "");
}

TEST_F(Stream, AcquisitionStreamsToTheStreamChannelRegistersUntilStopped) {
    camsim::CameraConfig c = defaultConfig();
    c.genicam = true;
    c.width = 100;
    c.height = 30;
    c.frameIntervalMs = 40;
    make(c);
    takeControl();
    auto read = [&](std::uint32_t a) { return get32(ack(readreg(1, {a})), 8); };
    EXPECT_EQ(read(0xC000), 100u);
    EXPECT_EQ(read(0xC004), 30u);
    EXPECT_EQ(read(0xC008), 0x01080001u);
    // 100 × 30 pixels at one byte each gives 3000; at height 20 it gives 2000.
    EXPECT_EQ(read(0xC00C), 3000u);
    ack(writereg(2, 0xC004, 20));
    EXPECT_EQ(read(0xC00C), 2000u) << "PayloadSize follows the size";

    ack(writereg(3, 0x0D18, hostIp));
    // 1036 − 36 = 1000 payload bytes a packet, so a 2000-byte frame needs 2 data packets.
    ack(writereg(4, 0x0D04, 0x40000000u | 1036));  // do-not-fragment flag and 1000 payload bytes a packet
    ack(writereg(5, 0x0D00, 6001));
    ack(writereg(6, 0xC010, 1));
    // An acquisition's packets come through the fast path, as views into the image pattern.
    auto whole = [](const camsim::StreamPacket& p) {
        camsim::Bytes b(p.head.begin(), p.head.begin() + p.headSize);
        b.insert(b.end(), p.payload.begin(), p.payload.end());
        return b;
    };
    camsim::StreamBurst burst;
    camera->takeDuePackets(now, burst);
    EXPECT_EQ(burst.packets.size(), 1u) << "the packets are spread over the frame interval";
    // By 39 ms into the 40 ms interval, the whole frame is in the burst.
    camera->takeDuePackets(now + camsim::Ms(39), burst);
    ASSERT_EQ(burst.packets.size(), 4u) << "leader, 2 data packets, trailer";
    EXPECT_EQ(burst.to, (camsim::Endpoint{hostIp, 6001}));
    // The leader carries the pixel format at 20, the width at 24 and the height at 28.
    EXPECT_EQ(get32(whole(burst.packets[0]), 20), 0x01080001u);
    EXPECT_EQ(get32(whole(burst.packets[0]), 24), 100u);
    EXPECT_EQ(get32(whole(burst.packets[0]), 28), 20u);
    EXPECT_EQ(whole(burst.packets[1]).size(), 8u + 1000);
    EXPECT_TRUE(camera->takeDue(now + camsim::Ms(39)).empty()) << "nothing of it through the outbox";
    tick(40);
    burst.packets.clear();
    camera->takeDuePackets(now + camsim::Ms(39), burst);
    EXPECT_EQ(burst.packets.size(), 4u) << "the next frame, one interval later";
    // Writing 1 to 0xC014 stops the acquisition, so 200 ms later nothing is due on either path.
    ack(writereg(7, 0xC014, 1));
    tick(200);
    burst.packets.clear();
    camera->takeDuePackets(now, burst);
    EXPECT_TRUE(burst.packets.empty());
    EXPECT_TRUE(camera->takeDue(now).empty());
}

TEST_F(Stream, AcquisitionRegistersOnlyOnACameraThatStreamsForClients) {
    takeControl();
    // Without the genicam setting, both reading and writing the acquisition registers answer with
    // status 0x8003.
    EXPECT_EQ(get16(ack(readreg(1, {0xC000})), 0), 0x8003u);
    EXPECT_EQ(get16(ack(writereg(2, 0xC010, 1)), 0), 0x8003u);
    camsim::CameraConfig c = defaultConfig();
    c.genicam = true;
    make(c);
    takeControl();
    ack(writereg(3, 0xC010, 1));  // no destination yet: nothing is sent
    camera->advance(now);
    EXPECT_TRUE(camera->takeDue(now).empty());
}
