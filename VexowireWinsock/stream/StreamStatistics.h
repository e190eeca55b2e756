// Per-stream statistics for the frame record: frames delivered, frames lost, smoothed frame and data rates.
#pragma once

#include "VexowireWinsock/VexowireWinsock.h"

#include <cstdint>

namespace vexowire {

struct FrameFacts;
struct StreamGeometry;

class StreamStatistics {
public:
    // frequency: ticks per second of the counter whose readings update() gets.
    StreamStatistics(const StreamGeometry& geometry, int64_t frequency);

    // Counts one completed frame read at counter value now, and writes frames delivered and lost and both
    // rates into the record.
    void update(const FrameFacts& frame, int64_t now, Vexowire_FRAME_RECORD& record);
    // enableStream(0): loss counting starts again.
    void resetLossCounting();

    uint32_t framesDelivered() const { return framesDelivered_; }
    uint32_t framesLost() const { return framesLost_; }
    double frameRate() const { return frameRate_; }
    double dataRate() const { return dataRate_; }

private:
    void countLoss(uint16_t blockId);

    uint32_t bufferSize_;
    uint32_t payloadPerPacket_;
    int64_t frequency_;
    int64_t lastCounter_ = 0;
    uint32_t framesDelivered_ = 0;
    uint32_t lastBlockId_ = 0;
    uint32_t framesLost_ = 0;
    double frameRate_ = 0;
    double dataRate_ = 0;
};

// The frame's own fields of the record: data, buffer size, block id, packets, timestamp and the fixed words.
void describeFrame(const FrameFacts& frame, void* data, uint32_t bufferSize, Vexowire_FRAME_RECORD& record);

}  // namespace vexowire
