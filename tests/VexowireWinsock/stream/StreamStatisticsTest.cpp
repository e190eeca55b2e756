// Frame record figures: smoothed rates on an injected counter, loss counting over block ids, the fixed words.
#include "VexowireWinsock/stream/StreamStatistics.h"

#include "VexowireWinsock/stream/FrameAssembler.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vexowire;

namespace {

const StreamGeometry kGeometry = *streamGeometry(10000, 1500);  // 1464 bytes per packet

struct LossCase {
    const char* name;
    std::vector<uint16_t> blocks;
    uint32_t lost;
};

const LossCase kLosses[] = {
    {"in order", {1, 2, 3, 4}, 0},
    {"one gap", {1, 3}, 1},
    {"a gap of three", {5, 9, 10}, 3},
    {"two gaps", {1, 3, 4, 7}, 3},
    {"older frame delivered late", {3, 1, 4, 5}, 0},
    {"across the wrap", {65534, 65535, 1, 2}, 0},
    {"lost at the wrap", {65534, 2}, 2},  // 65535 and 1; block id 0 is never a frame
    {"lost after more than 65535 frames", {65535, 1, 3}, 1},
};

TEST(LossCounting, CountsSkippedBlockIdsAcrossTheWrap) {
    for (const LossCase& c : kLosses) {
        SCOPED_TRACE(c.name);
        StreamStatistics s(kGeometry, 1000);
        Vexowire_FRAME_RECORD record{};
        int64_t now = 0;
        for (uint16_t block : c.blocks) s.update(FrameFacts{block, 9, 0, 0}, now += 10, record);
        EXPECT_EQ(s.framesLost(), c.lost);
        EXPECT_EQ(record.framesLost, c.lost);
        EXPECT_EQ(record.framesDelivered, c.blocks.size());
    }
}

TEST(LossCounting, RestartForgetsLossesAndTheLastBlock) {
    StreamStatistics s(kGeometry, 1000);
    Vexowire_FRAME_RECORD record{};
    s.update(FrameFacts{1}, 10, record);
    s.update(FrameFacts{5}, 20, record);
    EXPECT_EQ(s.framesLost(), 3u);
    s.resetLossCounting();
    s.update(FrameFacts{20}, 30, record);  // no gap: counting starts again here
    EXPECT_EQ(record.framesLost, 0u);
    EXPECT_EQ(record.framesDelivered, 3u);
}

TEST(FrameRate, FollowsTheCounterAndSmoothsSmallChanges) {
    StreamStatistics s(kGeometry, 1000);  // a counter of 1000 ticks per second
    Vexowire_FRAME_RECORD record{};
    s.update(FrameFacts{1}, 10, record);  // 10 ticks: 100 frames per second
    EXPECT_DOUBLE_EQ(s.frameRate(), 100.0);
    EXPECT_NEAR(s.dataRate(), 10000 * 100.0 / 1e6 * 1492.0 / 1464.0, 1e-9);
    EXPECT_FLOAT_EQ(record.frameRate, 100.0f);
    EXPECT_FLOAT_EQ(record.dataRate, static_cast<float>(s.dataRate()));

    // 1000/9.9 = 101.01: within 5 %, so only 2 % of the difference is taken.
    StreamStatistics t(kGeometry, 1000000);
    t.update(FrameFacts{1}, 10000, record);
    t.update(FrameFacts{2}, 19900, record);
    EXPECT_NEAR(t.frameRate(), 100.0 + (1e6 / 9900.0 - 100.0) * 0.02, 1e-9);
    // A jump of more than 5 % is taken at once: 50 frames per second.
    t.update(FrameFacts{3}, 39900, record);
    EXPECT_NEAR(t.frameRate(), 50.0, 1e-9);
}

TEST(FrameRate, NoTimePassedGivesZeroAndAbove500GivesZero) {
    StreamStatistics s(kGeometry, 1000);
    Vexowire_FRAME_RECORD record{};
    s.update(FrameFacts{1}, 10, record);
    const double dataRate = s.dataRate();
    s.update(FrameFacts{2}, 10, record);
    EXPECT_EQ(s.frameRate(), 0.0);
    EXPECT_EQ(s.dataRate(), dataRate);  // kept
    s.update(FrameFacts{3}, 11, record);  // 1000 frames per second
    EXPECT_EQ(s.frameRate(), 0.0);
}

TEST(FrameRecord, CarriesTheFrameAndTheFixedWords) {
    uint8_t image[4] = {};
    Vexowire_FRAME_RECORD record;
    std::memset(&record, 0xEE, sizeof record);
    describeFrame(FrameFacts{0x1234, 9, 4, 0x0102030405060708ull}, image, 10000, record);
    EXPECT_EQ(record.data, image);
    EXPECT_EQ(record.bufferSize, 10000u);
    EXPECT_EQ(record.blockId, 0x1234u);
    EXPECT_EQ(record.packetsReceived, 9u);
    EXPECT_EQ(record.packetsRequested, 3u);  // reported less 1
    EXPECT_EQ(record.zero, 0u);
    EXPECT_EQ(record.statusWord, 1u);
    EXPECT_EQ(record.timestamp, 0x0102030405060708ull);
    describeFrame(FrameFacts{1, 9, 0, 0}, image, 10000, record);
    EXPECT_EQ(record.packetsRequested, 0u);
    // The fixed words at their byte offsets for this width.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    const size_t shift = sizeof(void*) - 4;
    uint32_t word = 0;
    std::memcpy(&word, bytes + 644 + shift, 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, bytes + 52 + shift, 4);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(sizeof record, 688 + shift);
}

}  // namespace
