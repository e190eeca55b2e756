// The receiver's logic fed datagram by datagram: sizes, resend runs and passes, delivery in order, reused buffers.
#include "VexowireWinsock/stream/FrameAssembler.h"

#include "GvspPackets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

using namespace vexowire;
using namespace stream_testing;

namespace {

// A resend request as the camera would read it: block id, first and last packet id.
struct Resend {
    uint16_t block;
    uint32_t first, last;
    bool operator==(const Resend&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Resend& r) {
    return out << "{" << r.block << ", " << r.first << ".." << r.last << "}";
}

// Stands in for the stream: records the pipe words and resend requests. Handed-out buffers come back at once
// unless holdBuffers is set.
class RecordingLink : public AssemblerLink {
public:
    void sendResend(std::span<const uint8_t> r) override {
        ASSERT_EQ(r.size(), 20u);
        resends.push_back({static_cast<uint16_t>((r[10] << 8) | r[11]),
                           (uint32_t{r[12]} << 24) | (uint32_t{r[13]} << 16) | (uint32_t{r[14]} << 8) | r[15],
                           (uint32_t{r[16]} << 24) | (uint32_t{r[17]} << 16) | (uint32_t{r[18]} << 8) | r[19]});
    }
    void post(int32_t word) override {
        words.push_back(word);
        if (word >= 0 && !holdBuffers) assembler->buffer(static_cast<uint32_t>(word)).handedOut = false;
    }
    bool waitReturned(FrameBuffer& buffer) override {
        ++waits;
        buffer.handedOut = false;
        return !closing;
    }

    FrameAssembler* assembler = nullptr;
    std::vector<int32_t> words;
    std::vector<Resend> resends;
    bool holdBuffers = false;
    bool closing = false;
    int waits = 0;
};

// Buffer size 10, packet size 40: 4 bytes per packet, ids 0 (leader), 1-3 (data, the last with 2 bytes), 4 (trailer).
constexpr int32_t kBufferSize = 10;
constexpr int32_t kPacketSize = 40;
constexpr uint32_t kPayload = 4;

class Assembler : public ::testing::Test {
protected:
    explicit Assembler(int32_t bufferCount = 3, bool callback = true, bool camera = true)
        : assembler(*streamGeometry(kBufferSize, kPacketSize), bufferCount, callback, camera, link) {
        link.assembler = &assembler;
    }
    void send(uint16_t block, std::initializer_list<uint32_t> ids) {
        const std::vector<Bytes> packets = framePackets(block, kBufferSize, kPayload, 0x1000 + block);
        for (uint32_t id : ids) assembler.onDatagram(packets.at(id));
    }
    void sendWhole(uint16_t block) { send(block, {0, 1, 2, 3, 4}); }
    std::string frameBytes(uint32_t index) {
        return std::string(reinterpret_cast<const char*>(assembler.buffer(index).data), kBufferSize);
    }
    std::string expectedBytes(uint16_t block) {
        std::string s;
        for (uint32_t i = 0; i < kBufferSize; ++i) s.push_back(static_cast<char>(imageByte(block, i)));
        return s;
    }

    RecordingLink link;
    FrameAssembler assembler;
};

TEST_F(Assembler, WholeFrameIsDeliveredWithoutResendAndHoldsItsImage) {
    sendWhole(1);
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, 1}));
    EXPECT_TRUE(link.resends.empty());
    const FrameBuffer& b = assembler.buffer(1);
    EXPECT_EQ(b.handed.blockId, 1);
    EXPECT_EQ(b.handed.received, 5u);
    EXPECT_EQ(b.handed.requested, 0u);
    EXPECT_EQ(b.handed.timestamp, 0x1001u);
    EXPECT_EQ(b.state, BufferState::Free);
    EXPECT_EQ(frameBytes(1), expectedBytes(1));
}

TEST_F(Assembler, PacketsInAnyOrderCompleteTheFrame) {
    send(7, {4, 2, 0, 3, 1});
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, 1}));
    // The trailer came first: one request for everything else, which then arrived.
    EXPECT_EQ(link.resends, (std::vector<Resend>{{7, 0, 3}}));
    EXPECT_EQ(assembler.buffer(1).handed.requested, 4u);
    EXPECT_EQ(frameBytes(1), expectedBytes(7));
}

struct GapCase {
    const char* name;
    std::vector<uint32_t> sent;  // of block 5, the trailer (4) last
    std::vector<Resend> requests;
};

const GapCase kGaps[] = {
    {"one missing", {0, 1, 3, 4}, {{5, 2, 2}}},
    {"a run of two", {0, 3, 4}, {{5, 1, 2}}},
    {"two runs", {1, 3, 4}, {{5, 0, 0}, {5, 2, 2}}},
    {"leader and last data", {1, 2, 4}, {{5, 0, 0}, {5, 3, 3}}},
    {"only the trailer", {4}, {{5, 0, 3}}},
};

TEST_F(Assembler, TrailerAsksOncePerRunOfMissingPackets) {
    for (const GapCase& c : kGaps) {
        SCOPED_TRACE(c.name);
        RecordingLink local;
        FrameAssembler a(*streamGeometry(kBufferSize, kPacketSize), 3, true, true, local);
        local.assembler = &a;
        const std::vector<Bytes> packets = framePackets(5, kBufferSize, kPayload);
        for (uint32_t id : c.sent) a.onDatagram(packets[id]);
        EXPECT_EQ(local.resends, c.requests);
        EXPECT_EQ(local.words, (std::vector<int32_t>{-1}));
        EXPECT_EQ(a.buffer(1).state, BufferState::Incomplete);
    }
}

TEST_F(Assembler, LongerGapGivesOneRequestWithFirstAndLast) {
    // 10000 bytes in 1500-byte packets: ids 0..8; 3 to 5 missing.
    RecordingLink local;
    FrameAssembler a(*streamGeometry(10000, 1500), 3, true, true, local);
    local.assembler = &a;
    const std::vector<Bytes> packets = framePackets(9, 10000, 1464);
    ASSERT_EQ(packets.size(), 9u);
    for (uint32_t id : {0, 1, 2, 6, 7, 8}) a.onDatagram(packets[id]);
    EXPECT_EQ(local.resends, (std::vector<Resend>{{9, 3, 5}}));
    for (uint32_t id : {3, 4, 5}) a.onDatagram(packets[id]);
    EXPECT_EQ(local.words, (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(a.buffer(1).handed.received, 9u);
    EXPECT_EQ(a.buffer(1).handed.requested, 3u);
    EXPECT_EQ(std::memcmp(a.buffer(1).data + 6 * 1464, packets[7].data() + 8, 1216), 0);
}

TEST_F(Assembler, NewerCompleteFrameWaitsForOlderIncompleteOneThenBothGoOldestFirst) {
    send(1, {0, 1, 3, 4});  // 2 missing
    sendWhole(2);
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1}));
    send(1, {2});
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, 1, 2}));
    EXPECT_EQ(frameBytes(1), expectedBytes(1));
    EXPECT_EQ(frameBytes(2), expectedBytes(2));
}

TEST_F(Assembler, LatePacketsCompleteAnOlderFrameUntilItsBufferIsReused) {
    send(1, {0, 1, 2, 3});  // no trailer yet
    send(2, {0});           // frame 1 now counts as incomplete
    EXPECT_EQ(assembler.buffer(1).state, BufferState::Incomplete);
    send(1, {4});
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, 1}));

    send(3, {0, 1});        // frame 2 incomplete as well
    send(4, {0});           // takes frame 1's buffer, then frame 2's is next
    send(5, {0});           // takes frame 2's buffer: abandoned
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, 1, -1, -1, -2, -1}));
    const size_t before = link.words.size();
    send(2, {1, 2, 3, 4});  // too late: its buffer holds block 5 now
    EXPECT_EQ(link.words.size(), before);
    EXPECT_EQ(assembler.buffer(2).blockId, 5);
    EXPECT_EQ(assembler.buffer(2).received, 1u);
}

TEST_F(Assembler, FivePassesAtMostThenAbandonedWhenTheBufferIsNeeded) {
    send(1, {0, 1, 2, 4});  // trailer: first pass
    for (int i = 0; i < 10; ++i) assembler.resendScan();
    EXPECT_EQ(link.resends, std::vector<Resend>(5, Resend{1, 3, 3}));
    EXPECT_EQ(assembler.buffer(1).packetMap[3], -5);
    EXPECT_EQ(assembler.buffer(1).requested, 5u);
    sendWhole(2);
    sendWhole(3);
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, -1}));  // 2 and 3 held back behind 1
    sendWhole(4);  // takes frame 1's buffer
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, -1, -2, -1, 2, 0, 1}));
}

TEST_F(Assembler, SilenceScanMakesReceivingFramesIncompleteAndAsksForTheRest) {
    // When the scan comes (40 ms of silence) is the receive loop's part: ReceiveLoopTest.
    send(1, {0, 1});
    assembler.resendScan();
    EXPECT_EQ(assembler.buffer(1).state, BufferState::Incomplete);
    EXPECT_EQ(link.resends, (std::vector<Resend>{{1, 2, 4}}));
    // A later scan asks only for what is still missing.
    send(1, {2});
    assembler.resendScan();
    EXPECT_EQ(link.resends, (std::vector<Resend>{{1, 2, 4}, {1, 3, 4}}));
}

TEST_F(Assembler, PacketsOfAnOlderFrameStillFindTheirBufferBehindTheNewest) {
    // The newest frame's buffer is looked at first; every other buffer is still found.
    send(1, {0, 1, 2});
    send(2, {0, 1});
    send(3, {0});
    send(1, {3, 4});
    send(2, {2, 3, 4});
    send(3, {1, 2, 3, 4});
    EXPECT_EQ(link.words, (std::vector<int32_t>{-1, -1, -1, 1, 2, 0}));
    EXPECT_EQ(frameBytes(1), expectedBytes(1));
    EXPECT_EQ(frameBytes(2), expectedBytes(2));
    EXPECT_EQ(frameBytes(0), expectedBytes(3));
}

struct IgnoredCase {
    const char* name;
    Bytes datagram;
};

TEST_F(Assembler, DatagramsThatAreNoPartOfAFrameChangeNothing) {
    sendWhole(1);
    send(2, {0, 1});
    const IgnoredCase cases[] = {
        {"non-zero status", gvsp(2, kData, 2, Bytes(4, 9), 0x8001)},
        {"packet id past the trailer", gvsp(2, kData, 5, Bytes(4, 9))},
        {"24-bit packet id far out", gvsp(2, kData, 0xFFFFFF, Bytes(4, 9))},
        {"duplicate", gvsp(2, kData, 1, Bytes(4, 9))},
        {"short data packet", gvsp(2, kData, 2, Bytes(3, 9))},
        {"header only", gvsp(2, kData, 2)},
        {"shorter than a header", Bytes{0, 0, 0, 2, 3}},
        {"late packet of a delivered frame", gvsp(1, kData, 1, Bytes(4, 9))},
    };
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        assembler.onDatagram(c.datagram);
        EXPECT_EQ(assembler.buffer(2).received, 2u);
        EXPECT_EQ(assembler.buffer(2).blockId, 2);
        EXPECT_EQ(link.words, (std::vector<int32_t>{-1, 1, -1}));
        EXPECT_EQ(frameBytes(2).substr(0, 8), expectedBytes(2).substr(0, 4) + std::string(4, '\0'));
    }
    EXPECT_EQ(frameBytes(1), expectedBytes(1));
}

TEST_F(Assembler, TestPacketIsSignalledAndTouchesNoBuffer) {
    assembler.onDatagram(gvsp(0, kData, 1, Bytes(4, 1)));
    EXPECT_EQ(link.words, (std::vector<int32_t>{-3}));
    EXPECT_EQ(assembler.buffer(1).state, BufferState::Free);
    EXPECT_EQ(assembler.currentBlockId(), 0);
}

TEST(AssemblerSizes, BufferCountBelowThreeGivesThree) {
    for (int32_t count : {-1, 0, 1, 2, 3, 5}) {
        RecordingLink link;
        FrameAssembler a(*streamGeometry(10000, 1500), count, true, true, link);
        EXPECT_EQ(a.bufferCount(), static_cast<uint32_t>(std::max(count, 3)));
    }
}

TEST(AssemblerSizes, EachBufferStartsOnACacheLineOfItsOwnAndNoneOverlapsAnother) {
    // 10001 bytes: not a multiple of the line, so a buffer packed right after another would start off one.
    RecordingLink link;
    FrameAssembler a(*streamGeometry(10001, 1500), 4, true, true, link);
    for (uint32_t i = 0; i < a.bufferCount(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.buffer(i).data) % 64, 0u) << i;
        if (i > 0) {
            EXPECT_GE(a.buffer(i).data - a.buffer(i - 1).data, 10001) << i;
        }
    }
}

TEST(AssemblerSizes, BuffersThatCannotAllBeHadAreRefusedWhole) {
    // Buffers of 2 GiB. On a 32-bit system four of them are past what a size holds: the product would wrap to
    // nothing, and the buffers would lie outside the block. Elsewhere 2^30 of them are past any address space.
    RecordingLink link;
    const int32_t count = sizeof(size_t) == 4 ? 4 : 1 << 30;
    EXPECT_THROW(FrameAssembler(*streamGeometry(INT32_MAX, 1500), count, true, true, link), std::bad_alloc);
}

TEST(AssemblerSizes, WithoutCallbackNothingIsPostedAndWithoutCameraNothingIsSent) {
    RecordingLink link;
    FrameAssembler a(*streamGeometry(kBufferSize, kPacketSize), 3, false, false, link);
    link.assembler = &a;
    const std::vector<Bytes> packets = framePackets(1, kBufferSize, kPayload);
    for (uint32_t id : {0, 1, 4, 2, 3}) a.onDatagram(packets[id]);
    a.onDatagram(gvsp(0, kData, 1, Bytes(4, 1)));
    EXPECT_TRUE(link.words.empty());
    EXPECT_TRUE(link.resends.empty());
    // Requests are still counted and the frame still goes through its states.
    EXPECT_EQ(a.buffer(1).requested, 2u);
    EXPECT_EQ(a.buffer(1).state, BufferState::Free);
}

TEST_F(Assembler, HandedOutBufferIsWaitedForBeforeReuseAndClosingStopsTheWait) {
    link.holdBuffers = true;
    sendWhole(1);
    sendWhole(2);
    sendWhole(3);
    EXPECT_EQ(link.waits, 0);
    sendWhole(4);  // buffer 1 is still with the caller
    EXPECT_EQ(link.waits, 1);
    EXPECT_EQ(frameBytes(1), expectedBytes(4));

    link.closing = true;
    send(5, {0});  // buffer 2 is still out: the wait ends with closing and the buffer is left alone
    EXPECT_EQ(link.waits, 2);
    EXPECT_EQ(assembler.buffer(2).blockId, 2);
    EXPECT_EQ(frameBytes(2), expectedBytes(2));
}

}  // namespace
