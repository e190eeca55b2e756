// Reading one captured packet of the packet ring and checking its UDP checksum: IPv4/UDP bytes written out by
// hand, one change per case.
#include "TestConstants.h"
#include "platform/PacketRing.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The cases that expect a datagram rely on this matching the destination that packet() writes in
// bytes 16 to 19.
constexpr uint32_t kOurAddress = testnet::kLabHost;
// Matches the destination port that packet() writes in bytes 22 and 23.
constexpr uint16_t kOurPort = 0xC350;         // 50000

// 20-byte IPv4 header from 10.77.1.20 to 10.77.1.1, UDP 3956 -> 50000, payload "ABCDEF".
Bytes packet() {
    // The bytes the cases change are 0 (version and header words), 3 (total length), 6 and 7
    // (flags and fragment offset), 9 (protocol), 16 to 19 (destination), 22 and 23 (destination
    // port), 25 (UDP length) and 26 and 27 (UDP checksum); the lengths add up as 34 = 20 + 8 + 6
    // and 14 = 8 + 6.
    return {0x45, 0x00, 0x00, 0x22,  // version 4, header 5 words, total length 34
            0x12, 0x34, 0x00, 0x00,  // id, no flags, offset 0
            0x40, 0x11, 0x00, 0x00,  // TTL 64, UDP, checksum (not looked at)
            0x0A, 0x4D, 0x01, 0x14,  // source
            0x0A, 0x4D, 0x01, 0x01,  // destination
            0x0F, 0x74, 0xC3, 0x50,  // ports
            0x00, 0x0E, 0x00, 0x00,  // UDP length 14, checksum
            'A',  'B',  'C',  'D',  'E', 'F'};
}

// A ring's view for one address of ours (0: any destination).
platform::RingPacket parse(const Bytes& b, uint32_t address, uint16_t port) {
    // Address 0 passes an empty list of destinations, which a test below expects to accept any
    // destination while still checking the port.
    const uint32_t one[] = {address};
    return platform::parseRingPacket(b, address == 0 ? std::span<const uint32_t>{} : std::span<const uint32_t>(one),
                                     port);
}

// One edit to the reference packet and the kind it must be read as; payloadLength is checked only
// when kind is Datagram.
struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    platform::RingPacketKind kind;
    size_t payloadLength;  // for a datagram
};

// Foreign needs our port: another destination with another port is Other, a first piece to another
// address is Foreign but a later one is Other, and a foreign packet cut to its 28 header bytes
// stays Foreign though its total length still says 34.
TEST(RingPacket, CapturedPacketsAreReadAsTheirHeadersSay) {
    using K = platform::RingPacketKind;
    // Worked values: b[25] = 0x0B gives UDP length 11, so 3 payload bytes; b[6] = 0x20 sets
    // more-fragments and 0x40 don't-fragment; b[7] = 0xB9 puts a piece at 185 × 8 = 1480 bytes;
    // b[3] of 0x23, 0x13 and 0x1B gives 35 (past the 34 captured), 19 (below 20) and 27 (below 28,
    // the IP and UDP headers); header words 4 and 15 mean 16 and 60 bytes.
    const Case cases[] = {
        {"whole datagram for us", [](Bytes&) {}, K::Datagram, 6},
        {"link padding after the packet", [](Bytes& b) { b.resize(b.size() + 12, 0); }, K::Datagram, 6},
        {"UDP length short of the packet ends the datagram", [](Bytes& b) { b[25] = 0x0B; }, K::Datagram, 3},
        {"empty datagram", [](Bytes& b) { b.resize(28), b[3] = 28, b[25] = 8; }, K::Datagram, 0},
        {"options in the IP header",
         [](Bytes& b) {
             b.insert(b.begin() + 20, {0x01, 0x01, 0x01, 0x00});  // no-operation options and end of list
             // Six header words move the UDP header to byte 24, and the total grows by the four
             // option bytes to 38.
             b[0] = 0x46, b[3] = 38;
         },
         K::Datagram, 6},
        {"first piece of a fragmented datagram", [](Bytes& b) { b[6] = 0x20; }, K::Fragment, 0},
        {"first piece with don't-fragment too", [](Bytes& b) { b[6] = 0x60; }, K::Fragment, 0},
        {"later piece", [](Bytes& b) { b[6] = 0x00, b[7] = 0xB9; }, K::Fragment, 0},
        {"last piece", [](Bytes& b) { b[6] = 0x00, b[7] = 0x01; }, K::Fragment, 0},
        {"don't-fragment alone is whole", [](Bytes& b) { b[6] = 0x40; }, K::Datagram, 6},
        {"first piece to another port", [](Bytes& b) { b[6] = 0x20, b[23] = 0x51; }, K::Other, 0},
        {"later piece to another address", [](Bytes& b) { b[7] = 0xB9, b[19] = 0x02; }, K::Other, 0},
        {"IPv6", [](Bytes& b) { b[0] = 0x65; }, K::Other, 0},
        {"header length below 5 words", [](Bytes& b) { b[0] = 0x44; }, K::Other, 0},
        {"header length past the packet", [](Bytes& b) { b[0] = 0x4F; }, K::Other, 0},
        {"total length past what was captured", [](Bytes& b) { b[3] = 0x23; }, K::Other, 0},
        {"total length below the header", [](Bytes& b) { b[3] = 0x13; }, K::Other, 0},
        {"no room for the UDP header", [](Bytes& b) { b[3] = 0x1B; }, K::Other, 0},
        {"TCP", [](Bytes& b) { b[9] = 0x06; }, K::Other, 0},
        {"another destination address (routed through us)", [](Bytes& b) { b[19] = 0x02; }, K::Foreign, 0},
        {"another destination, cut short by the kernel's filter", [](Bytes& b) { b[19] = 0x02, b.resize(28); },
         K::Foreign, 0},
        {"another destination and port", [](Bytes& b) { b[19] = 0x02, b[23] = 0x51; }, K::Other, 0},
        {"first piece to another address", [](Bytes& b) { b[6] = 0x20, b[19] = 0x02; }, K::Foreign, 0},
        {"another destination port", [](Bytes& b) { b[23] = 0x51; }, K::Other, 0},
        {"our port as the source only", [](Bytes& b) { b[20] = 0xC3, b[21] = 0x50, b[22] = 0x0F, b[23] = 0x74; },
         K::Other, 0},
        {"UDP length below its header", [](Bytes& b) { b[25] = 0x07; }, K::Other, 0},
        {"UDP length past the packet", [](Bytes& b) { b[25] = 0x0F; }, K::Other, 0},
        {"shorter than an IP header", [](Bytes& b) { b.resize(19); }, K::Other, 0},
        {"nothing captured", [](Bytes& b) { b.clear(); }, K::Other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's edits never reach the next.
        Bytes b = packet();
        c.change(b);
        const platform::RingPacket r = parse(b, kOurAddress, kOurPort);
        EXPECT_EQ(r.kind, c.kind);
        // Every kind but Datagram must come with an empty payload.
        if (c.kind != K::Datagram) {
            EXPECT_TRUE(r.payload.empty());
            continue;
        }
        // ASSERT, so a wrong size ends the case before the pointer check below.
        ASSERT_EQ(r.payload.size(), c.payloadLength);
        // The payload is the bytes after the UDP header, in place.
        const size_t udp = size_t{b[0] & 0x0Fu} * 4;
        // An empty span need not point into b, so its pointer is not compared; otherwise the
        // payload must be a view into b itself, at 20 + 8 = 28, or 24 + 8 = 32 with options, so b
        // has to outlive r.
        if (c.payloadLength > 0) {
            EXPECT_EQ(r.payload.data(), b.data() + udp + 8);
        }
    }
}

// holds is whether udpChecksumHolds must accept the edited packet.
struct ChecksumCase {
    const char* name;
    std::function<void(Bytes&)> change;
    bool holds;
};

TEST(RingPacket, UdpChecksumIsCheckedOverPseudoHeaderAndDatagram) {
    // The checksums worked out by hand (RFC 768: ones' complement sum of pseudo-header and datagram).
    auto withChecksum = [](Bytes& b, uint16_t c) {
        // The checksum goes in big-endian at bytes 26 and 27.
        b[26] = static_cast<uint8_t>(c >> 8), b[27] = static_cast<uint8_t>(c);
    };
    // Drops the last payload byte and lowers both lengths by one, to 33 and 13, so the final byte
    // is summed as the high half of a word.
    auto oddLength = [](Bytes& b) { b.pop_back(), b[3] = 33, b[25] = 13; };  // payload "ABCDE"
    // Zero in the checksum field means none was sent and is accepted; a UDP length past the
    // packet, or a packet shorter than an IP header, fails even with the figure as sent.
    const ChecksumCase cases[] = {
        {"as sent", [&](Bytes& b) { withChecksum(b, 0x4C92); }, true},
        {"none sent", [&](Bytes& b) { withChecksum(b, 0); }, true},
        {"checksum one off", [&](Bytes& b) { withChecksum(b, 0x4C93); }, false},
        {"a payload byte changed", [&](Bytes& b) { withChecksum(b, 0x4C92), b[29] = 'b'; }, false},
        {"source address changed (pseudo-header)", [&](Bytes& b) { withChecksum(b, 0x4C92), b[15] = 0x15; }, false},
        {"odd length", [&](Bytes& b) { oddLength(b), withChecksum(b, 0x4CDA); }, true},
        {"odd length, last byte changed", [&](Bytes& b) { oddLength(b), withChecksum(b, 0x4CDA), b[32] = 'e'; }, false},
        {"UDP length past the packet", [&](Bytes& b) { withChecksum(b, 0x4C92), b[25] = 0x0F; }, false},
        {"shorter than an IP header", [](Bytes& b) { b.resize(19); }, false},
    };
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = packet();
        c.change(b);
        EXPECT_EQ(platform::udpChecksumHolds(b), c.holds);
    }
}

TEST(RingPacket, NoDestinationsTakeAnyAddressButStillTheRightPort) {
    Bytes b = packet();
    b[16] = 0x7F, b[17] = 0x00, b[18] = 0x00, b[19] = 0x01;
    EXPECT_EQ(parse(b, 0, kOurPort).kind, platform::RingPacketKind::Datagram);
    EXPECT_EQ(parse(b, kOurAddress, kOurPort).kind, platform::RingPacketKind::Foreign);
    EXPECT_EQ(parse(b, 0, kOurPort + 1).kind, platform::RingPacketKind::Other);
}

TEST(RingPacket, EachDestinationOfTheAdapterIsTakenAndTheSenderIsTold) {
    // Two addresses of the adapter, its subnet's broadcast and the limited broadcast.
    const uint32_t destinations[] = {kOurAddress, 0x0A4D0202, 0x0A4D01FF, 0xFFFFFFFF};
    for (uint32_t d : destinations) {
        Bytes b = packet();
        for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(d >> (24 - 8 * i));
        const platform::RingPacket r = platform::parseRingPacket(b, destinations, kOurPort);
        EXPECT_EQ(r.kind, platform::RingPacketKind::Datagram) << std::hex << d;
        EXPECT_EQ(r.source, 0x0A4D0114u);
    }
    Bytes b = packet();
    b[19] = 0x03;
    EXPECT_EQ(platform::parseRingPacket(b, destinations, kOurPort).kind, platform::RingPacketKind::Foreign);
}

// The plain sum, one big-endian word at a time, as RFC 1071 writes it.
uint16_t referenceSum(const Bytes& b, uint32_t initial) {
    // 64 bits hold the whole sum, which is folded only at the end.
    uint64_t sum = initial;
    for (size_t i = 0; i + 1 < b.size(); i += 2) sum += uint32_t{b[i]} << 8 | b[i + 1];
    // An odd last byte is the high half of a word padded with zero, so {0xAB} sums to 0xAB00.
    if (b.size() % 2 != 0) sum += uint32_t{b.back()} << 8;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    // After folding, 0x18000 + 0x8000 = 0x20000 has become 0x0002; the sum is returned without
    // complementing it.
    return static_cast<uint16_t>(sum);
}

TEST(RingPacket, OnesComplementSumMatchesSumsWorkedOutByHand) {
    struct SumCase {
        const char* name;
        Bytes bytes;
        uint32_t initial;
        uint16_t sum;
    };
    const SumCase cases[] = {
        {"nothing", {}, 0, 0x0000},
        {"one byte is the high half", {0xAB}, 0, 0xAB00},
        {"one word", {0x12, 0x34}, 0, 0x1234},
        {"RFC 1071's example", {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0, 0xDDF2},
        {"a carry wraps around", {0xFF, 0xFF, 0x00, 0x01}, 0, 0x0001},
        {"all ones stays all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFF},
        {"odd length after a wide run", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0, 0x5148},
        {"the initial value is added and folded", {0x80, 0x00}, 0x18000, 0x0002},
    };
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::onesComplementSum(c.bytes, c.initial), c.sum);
        // Checking the reference against the same figures keeps the random test below from
        // comparing against a wrong sum.
        EXPECT_EQ(referenceSum(c.bytes, c.initial), c.sum);  // the hand-worked figure itself
    }
}

TEST(RingPacket, OnesComplementSumAgreesWithThePlainSumOnRandomBytes) {
    // A fixed seed, so a failing round repeats with the same bytes.
    std::mt19937 random(20261213);
    for (int round = 0; round < 2000; ++round) {
        // Lengths from 0 to 9099, odd and even alike.
        Bytes b(random() % 9100);
        // Runs of 0xFF now and then, where the carries pile up.
        const bool ones = round % 7 == 0;
        for (uint8_t& x : b) x = ones ? 0xFF : static_cast<uint8_t>(random());
        // Every third round starts from a value up to 0x3FFFF, which itself needs folding.
        const uint32_t initial = round % 3 == 0 ? static_cast<uint32_t>(random() % 0x40000) : 0;
        // Also from an odd start in memory, as a payload inside a packet lies.
        const size_t skip = b.empty() ? 0 : random() % 2;
        // The reference sums its own copy, which starts at the beginning of a fresh buffer, so
        // only onesComplementSum sees the odd offset.
        const Bytes tail(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
        // ASSERT stops at the first mismatch rather than reporting it in every later round.
        ASSERT_EQ(platform::onesComplementSum(std::span<const uint8_t>(b).subspan(skip), initial),
                  referenceSum(tail, initial))
            << "length " << tail.size() << ", initial " << initial;
    }
}

}  // namespace
