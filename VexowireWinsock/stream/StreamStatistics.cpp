// Frame rate smoothing and loss counting over the block ids of delivered frames.
#include "VexowireWinsock/stream/StreamStatistics.h"

#include "VexowireWinsock/stream/FrameAssembler.h"

#include <cmath>

namespace vexowire {

namespace {

// Block ids of frames run 1..65535 and then start at 1 again: 0 marks test packets.
constexpr uint32_t kBlockIdCycle = 65535;

}  // namespace

StreamStatistics::StreamStatistics(const StreamGeometry& geometry, int64_t frequency)
    : bufferSize_(geometry.bufferSize), payloadPerPacket_(geometry.payloadPerPacket), frequency_(frequency) {}

void StreamStatistics::resetLossCounting() {
    framesLost_ = 0;
    lastBlockId_ = 0;
}

void StreamStatistics::countLoss(uint16_t blockId) {
    if (lastBlockId_ == 0) {
        lastBlockId_ = blockId;
        return;
    }
    // The next block id we expect, across the wrap from 65535 to 1, so that loss counting does not stop
    // after the first 65535 frames.
    const uint32_t expected = lastBlockId_ % kBlockIdCycle + 1;
    lastBlockId_ = expected;
    if (blockId == 0) return;
    const uint32_t gap = (blockId + kBlockIdCycle - expected) % kBlockIdCycle;
    // A frame older than the one expected (delivered late) is no loss.
    if (gap != 0 && gap < kBlockIdCycle / 2) {
        framesLost_ += gap;
        lastBlockId_ = blockId;
    }
}

void StreamStatistics::update(const FrameFacts& frame, int64_t now, Vexowire_FRAME_RECORD& record) {
    const int64_t delta = now - lastCounter_;
    lastCounter_ = now;
    if (delta <= 0) {
        frameRate_ = 0;
    } else {
        const double instant = static_cast<double>(frequency_) / static_cast<double>(delta);
        if (std::fabs(instant - frameRate_) > 0.05 * frameRate_) frameRate_ = instant;
        frameRate_ += (instant - frameRate_) * 0.02;
        if (frameRate_ > 500) frameRate_ = 0;
        dataRate_ = payloadPerPacket_ == 0 ? 0
                                           : bufferSize_ * frameRate_ / 1000000.0 * (payloadPerPacket_ + 28.0) /
                                                 payloadPerPacket_;
    }
    ++framesDelivered_;
    countLoss(frame.blockId);

    record.framesDelivered = framesDelivered_;
    record.framesLost = framesLost_;
    record.frameRate = static_cast<float>(frameRate_);
    record.dataRate = static_cast<float>(dataRate_);
}

void describeFrame(const FrameFacts& frame, void* data, uint32_t bufferSize, Vexowire_FRAME_RECORD& record) {
    record.data = data;
    record.bufferSize = bufferSize;
    record.blockId = frame.blockId;
    record.packetsReceived = frame.received;
    record.packetsRequested = frame.requested != 0 ? frame.requested - 1 : 0;
    record.zero = 0;
    record.statusWord = 1;
    record.timestamp = frame.timestamp;
}

}  // namespace vexowire
