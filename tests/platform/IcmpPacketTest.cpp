// ICMP echo datagrams, checked against bytes written out by hand.
#include "platform/posix/IcmpPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace platform::icmp;

TEST(IcmpPacket, ChecksumOfKnownMessages) {
    // An echo request with identifier 0x1234, sequence 1 and no data: 0x0800 + 0x1234 + 0x0001.
    EXPECT_EQ(checksum(Bytes{0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01}), 0xE5CA);
    // An odd last byte counts as the high byte of a word; the carry folds back in.
    EXPECT_EQ(checksum(Bytes{0xFF, 0xFF, 0xFF}), 0x00FF);
    EXPECT_EQ(checksum(Bytes{}), 0xFFFF);
}

TEST(IcmpPacket, EchoRequestCarriesItsFieldsAndAValidChecksum) {
    const Bytes payload(64, 0xAA);
    const Bytes request = encodeEchoRequest(0xBEEF, 0x0102, payload);
    ASSERT_EQ(request.size(), 72u);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 8), (Bytes{0x08, 0x00, request[2], request[3], 0xBE, 0xEF, 0x01, 0x02}));
    EXPECT_EQ(Bytes(request.begin() + 8, request.end()), payload);
    // A message with its checksum in place sums to zero.
    EXPECT_EQ(checksum(request), 0);
}

Bytes ipv4Packet(uint32_t source, uint8_t protocol, const Bytes& body, uint16_t fragment = 0) {
    const uint8_t header[20] = {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(fragment >> 8),
                                static_cast<uint8_t>(fragment), 0x40, protocol, 0x00, 0x00,
                                static_cast<uint8_t>(source >> 24), static_cast<uint8_t>(source >> 16),
                                static_cast<uint8_t>(source >> 8), static_cast<uint8_t>(source), 10, 77, 1, 1};
    Bytes packet(sizeof header + body.size());
    std::copy(std::begin(header), std::end(header), packet.begin());
    std::copy(body.begin(), body.end(), packet.begin() + sizeof header);
    return packet;
}

TEST(IcmpPacket, RepliesAreTakenOnlyWhenWholeAndFromTheDestination) {
    const Bytes reply{0x00, 0x00, 0x00, 0x00, 0xBE, 0xEF, 0x01, 0x02, 0xAA, 0xAA};
    const uint32_t camera = 0x0A4D0114;

    auto parsed = parseEchoReply(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, 0xBEEF);
    EXPECT_EQ(parsed->sequence, 0x0102);
    ASSERT_TRUE(parseEchoReplyPacket(ipv4Packet(camera, 1, reply), camera));
    EXPECT_EQ(parseEchoReplyPacket(ipv4Packet(camera, 1, reply), camera)->sequence, 0x0102);

    struct Case {
        const char* what;
        Bytes packet;
    };
    Bytes unreachable = reply;
    unreachable[0] = 3;  // destination unreachable, as the host's own stack reports a silent neighbour
    Bytes withOptions = ipv4Packet(camera, 1, reply);
    withOptions[0] = 0x4F;  // a header of 60 bytes that the packet does not hold
    const Case refused[] = {
        {"from another host", ipv4Packet(camera + 1, 1, reply)},
        {"not ICMP", ipv4Packet(camera, 17, reply)},
        {"an ICMP error", ipv4Packet(camera, 1, unreachable)},
        {"an echo request", ipv4Packet(camera, 1, Bytes{0x08, 0x00, 0x00, 0x00, 0xBE, 0xEF, 0x01, 0x02})},
        {"a first fragment", ipv4Packet(camera, 1, reply, 0x2000)},
        {"a header longer than the packet", withOptions},
        {"cut inside the ICMP header", ipv4Packet(camera, 1, Bytes(reply.begin(), reply.begin() + 7))},
        {"cut inside the IP header", Bytes(14, 0x45)},
        {"not IPv4", [&] { Bytes p = ipv4Packet(camera, 1, reply); p[0] = 0x65; return p; }()},
    };
    for (const Case& c : refused) EXPECT_FALSE(parseEchoReplyPacket(c.packet, camera)) << c.what;
    EXPECT_FALSE(parseEchoReply(unreachable));
    EXPECT_FALSE(parseEchoReply(Bytes(reply.begin(), reply.begin() + 7)));
}

}  // namespace
