// Cutting a datagram that receive offload merged back into its segments, case by case: where each segment lies,
// how long it is, and which ones are refused.
#include "platform/posix/MergedDatagram.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
