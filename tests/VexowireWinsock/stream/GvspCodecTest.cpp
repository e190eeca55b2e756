// Stream sizes, GVSP headers, resend requests, IGMP messages and the multicast port search, against bytes by hand.
#include "VexowireWinsock/stream/Gvsp.h"

#include "GvspPackets.h"

#include <gtest/gtest.h>

#include <array>

using namespace vexowire;
using namespace stream_testing;

namespace {

struct GeometryCase {
    int32_t bufferSize, packetSize;
    bool valid;
    uint32_t payload, packets, full, last;
};

const GeometryCase kGeometries[] = {
    {10000, 1500, true, 1464, 9, 6, 1216},
    {10, 40, true, 4, 5, 2, 2},
    {8, 40, true, 4, 4, 2, 0},       // no short last packet
    {1, 37, true, 1, 3, 1, 0},       // the smallest stream there is
    {1000000, 9000, true, 8964, 114, 111, 4996},
    {10000, 36, false, 0, 0, 0, 0},  // no payload per packet: would divide by zero
    {10000, 0, false, 0, 0, 0, 0},
    {10000, -1500, false, 0, 0, 0, 0},
    {10000, 65536, false, 0, 0, 0, 0},
    {0, 1500, false, 0, 0, 0, 0},
    {-5, 1500, false, 0, 0, 0, 0},
};

TEST(StreamGeometry, SizesFollowFromBufferAndPacketSize) {
    for (const GeometryCase& c : kGeometries) {
        SCOPED_TRACE(::testing::Message() << c.bufferSize << " / " << c.packetSize);
        const auto g = streamGeometry(c.bufferSize, c.packetSize);
        ASSERT_EQ(g.has_value(), c.valid);
        if (!g) continue;
        EXPECT_EQ(g->payloadPerPacket, c.payload);
        EXPECT_EQ(g->packetsPerBlock, c.packets);
        EXPECT_EQ(g->fullDataPackets, c.full);
        EXPECT_EQ(g->lastDataBytes, c.last);
    }
}

TEST(GvspHeader, DecodesFieldsAndRefusesShortDatagrams) {
    const auto h = decodeGvspHeader(Bytes{0x12, 0x34, 0xAB, 0xCD, 0x03, 0x01, 0x02, 0x03, 0xFF});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 0x1234);
    EXPECT_EQ(h->blockId, 0xABCD);
    EXPECT_EQ(h->format, 3);
    EXPECT_EQ(h->packetId, 0x010203u);
    EXPECT_FALSE(decodeGvspHeader(Bytes{0, 0, 0, 1, 3, 0, 0}));
    EXPECT_FALSE(decodeGvspHeader(Bytes{}));
}

TEST(GvspHeader, LeaderTimestampReadsBytes12To19AndZerosWhatIsMissing) {
    EXPECT_EQ(leaderTimestamp(leader(1, 0x0102030405060708ull)), 0x0102030405060708ull);
    // A leader cut after byte 15 has only the high word.
    Bytes cut = leader(1, 0x0102030405060708ull);
    cut.resize(16);
    EXPECT_EQ(leaderTimestamp(cut), 0x0102030400000000ull);
    EXPECT_EQ(leaderTimestamp(Bytes(8, 0xFF)), 0u);
}

TEST(ResendRequest, TwentyBytesBigEndianWithoutAcknowledge) {
    std::array<uint8_t, kResendRequestSize> out{};
    encodeResendRequest(out, 0x1234, 3, 0x010005);
    const std::array<uint8_t, 20> expected{0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                           0x12, 0x34, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x05};
    EXPECT_EQ(out, expected);
}

struct IgmpCase {
    bool join;
    uint32_t group;
    std::array<uint8_t, 8> bytes;
};

// Checksums worked out by hand: the one's complement of the 16-bit one's-complement sum.
const IgmpCase kIgmp[] = {
    {true, 0xE0010203, {0x16, 0x00, 0x07, 0xFB, 0xE0, 0x01, 0x02, 0x03}},   // ~(0x1600+0xE001+0x0203)
    {false, 0xE0010203, {0x17, 0x00, 0x06, 0xFB, 0xE0, 0x01, 0x02, 0x03}},
    {true, 0xEFFF0001, {0x16, 0x00, 0xF9, 0xFE, 0xEF, 0xFF, 0x00, 0x01}},   // the carry folds back in
};

TEST(IgmpMessage, TypeGroupAndInternetChecksum) {
    for (const IgmpCase& c : kIgmp) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.group << (c.join ? " join" : " leave"));
        std::array<uint8_t, kIgmpMessageSize> out{};
        encodeIgmpMessage(out, c.join, c.group);
        EXPECT_EQ(out, c.bytes);
        // A message with its checksum in place sums to zero.
        EXPECT_EQ(internetChecksum(out), 0);
    }
    // RFC 1071's example words, and an odd length padded with zero.
    EXPECT_EQ(internetChecksum(Bytes{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), static_cast<uint16_t>(~0xDDF2));
    EXPECT_EQ(internetChecksum(Bytes{0x12}), static_cast<uint16_t>(~0x1200));
}

TEST(MulticastPorts, SearchStartsAtGroupMod933Plus1567InStepsOf13) {
    const std::vector<uint16_t> ports = multicastPortCandidates(0xE0010203);  // 224.1.2.3
    ASSERT_EQ(ports.size(), 72u);
    EXPECT_EQ(ports.front(), 1749);
    EXPECT_EQ(ports[1], 1762);
    EXPECT_EQ(ports.back(), 2672);
    const std::vector<uint16_t> low = multicastPortCandidates(933u * 4'600'000u);  // remainder 0
    EXPECT_EQ(low.front(), 1567);
    EXPECT_EQ(low.back(), 1567 + 71 * 13);
}

}  // namespace
