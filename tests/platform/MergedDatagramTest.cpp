// Cutting a datagram that receive offload merged back into its segments, case by case: where each segment lies,
// how long it is, and which ones are refused; the segment size a packet ring is told, and a merged packet from it.
#include "platform/posix/MergedDatagram.h"
#include "platform/PacketRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

namespace platform::gro {
void PrintTo(const Segment& s, std::ostream* os) {
    *os << "{" << s.offset << ", " << s.length << (s.truncated ? ", refused}" : "}");
}
}  // namespace platform::gro

namespace {

using platform::gro::Received;
using platform::gro::Segment;
using platform::gro::splitSegments;

constexpr size_t kLongest = 1008;  // a 1000-byte payload and the 8-byte header

struct SplitCase {
    const char* name;
    Received datagram;
    size_t room;
    std::vector<Segment> segments;
};

TEST(MergedDatagram, SplitBySegmentSizeOnlyTheLastShorter) {
    const SplitCase cases[] = {
        {"not merged", {0, 1008, 0, false}, 64, {{0, 1008, false}}},
        {"not merged, longer than accepted", {0, 1009, 0, false}, 64, {{0, 1009, true}}},
        {"empty", {0, 0, 0, false}, 64, {{0, 0, false}}},
        {"empty with a segment size", {0, 0, 1008, false}, 64, {{0, 0, false}}},
        {"three equal segments", {65535, 3024, 1008, false}, 64,
         {{65535, 1008, false}, {66543, 1008, false}, {67551, 1008, false}}},
        {"the last one shorter", {0, 2100, 1008, false}, 64, {{0, 1008, false}, {1008, 1008, false}, {2016, 84, false}}},
        {"one segment of its own size", {0, 1008, 1008, false}, 64, {{0, 1008, false}}},
        {"a segment size past the length", {0, 500, 1008, false}, 64, {{0, 500, false}}},
        {"segments longer than accepted are refused one by one", {0, 4000, 2000, false}, 64,
         {{0, 2000, true}, {2000, 2000, true}}},
        {"cut by its slot: refused whole", {0, 65535, 1008, true}, 64, {{0, 65535, true}}},
        {"more segments than room: the first ones", {0, 5040, 1008, false}, 2, {{0, 1008, false}, {1008, 1008, false}}},
        {"no room", {0, 1008, 0, false}, 0, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<Segment, 64> out{};
        const size_t n = splitSegments(c.datagram, kLongest, std::span<Segment>(out).first(c.room));
        EXPECT_EQ(std::vector<Segment>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.segments);
    }
}

TEST(MergedDatagram, TheMostTheKernelMergesFitsSixtyFourSlots) {
    // 64 segments of 1008 bytes and one byte short of 64 KiB in all: every byte in one segment.
    const Received merged{0, 63 * 1008 + 1000, 1008, false};
    std::array<Segment, 64> out{};
    ASSERT_EQ(splitSegments(merged, kLongest, out), 64u);
    uint32_t covered = 0;
    for (const Segment& s : out) {
        EXPECT_EQ(s.offset, covered);
        EXPECT_FALSE(s.truncated);
        covered += s.length;
    }
    EXPECT_EQ(covered, merged.length);
    EXPECT_EQ(out.back().length, 1000u);
}

// The offload header a packet ring writes before a packet: flags, type, header length, segment size (host byte
// order), checksum start and offset.
std::vector<uint8_t> offloadHeader(uint8_t type, uint16_t segmentSize) {
    std::vector<uint8_t> h(platform::gro::kRingOffloadHeaderBytes, 0);
    h[1] = type;
    std::memcpy(h.data() + 4, &segmentSize, sizeof segmentSize);
    return h;
}

TEST(MergedDatagram, TheRingsOffloadHeaderGivesTheSegmentSizeOfMergedUdpOnly) {
    struct HeaderCase {
        const char* name;
        std::vector<uint8_t> header;
        uint32_t segmentSize;
    };
    std::vector<uint8_t> short_ = offloadHeader(5, 1472);
    short_.pop_back();
    const HeaderCase cases[] = {
        {"merged UDP", offloadHeader(5, 1472), 1472},
        {"merged UDP, congestion marked", offloadHeader(0x85, 8964), 8964},
        {"not merged", offloadHeader(0, 0), 0},
        {"merged TCP", offloadHeader(1, 1448), 0},
        {"merged UDP by fragments", offloadHeader(3, 1472), 0},
        {"too short to tell", short_, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::gro::ringSegmentSize(c.header), c.segmentSize);
    }
}

TEST(MergedDatagram, AMergedPacketFromTheRingIsCutIntoTheDatagramsThatWereSent) {
    // Three datagrams of 100 bytes and one of 40, merged: one IPv4/UDP packet whose lengths cover all four.
    std::vector<uint8_t> payload;
    for (int d = 0; d < 4; ++d) payload.insert(payload.end(), d < 3 ? 100 : 40, static_cast<uint8_t>(0xA0 + d));
    const size_t udpLength = 8 + payload.size(), total = 20 + udpLength;
    std::vector<uint8_t> packet = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                                   0,    0, 0x40, 0,
                                   64, 17, 0, 0, 10, 77, 1, 20, 10, 77, 1, 1, 0x0F, 0x74, 0xC3, 0x50,
                                   static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0};
    packet.insert(packet.end(), payload.begin(), payload.end());
    const uint32_t ours[] = {0x0A4D0101};
    const platform::RingPacket r = platform::parseRingPacket(packet, ours, 0xC350);
    ASSERT_EQ(r.kind, platform::RingPacketKind::Datagram);
    const uint32_t segmentSize = platform::gro::ringSegmentSize(offloadHeader(5, 100));
    std::array<Segment, 64> out{};
    const size_t n = splitSegments({0, static_cast<uint32_t>(r.payload.size()), segmentSize, false}, kLongest, out);
    ASSERT_EQ(n, 4u);
    for (size_t d = 0; d < n; ++d) {
        SCOPED_TRACE(d);
        const std::span<const uint8_t> datagram = r.payload.subspan(out[d].offset, out[d].length);
        EXPECT_EQ(datagram.size(), d < 3 ? 100u : 40u);
        EXPECT_TRUE(std::all_of(datagram.begin(), datagram.end(), [&](uint8_t b) { return b == 0xA0 + d; }));
    }
}

}  // namespace
