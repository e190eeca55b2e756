// The camera's stream source: GVSP frames to a host, the stream channel registers, answers to packet resend.
#pragma once

#include "Config.h"
#include "Outbox.h"
#include "StreamFrames.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

class StreamSource {
public:
    StreamSource(const CameraConfig& config, Outbox& outbox, TimePoint start);

    // A datagram on the stream channel's own socket: hosts send nothing there that a camera acts on.
    void onDatagram(ByteView bytes, Endpoint from, TimePoint now);
    // The payload of a GVCP PACKETRESEND command; logExtra receives the fields for its log line.
    void onResend(ByteView payload, TimePoint now, std::string& logExtra);
    // Sends the frames that are due.
    void advance(TimePoint now);
    std::optional<TimePoint> nextEvent() const;
    // An acquisition's packets that are due by now (the fast path); appends to the burst.
    void takeDuePackets(TimePoint now, StreamBurst& burst);

    // Streams frames of the given size to a host; every lossEvery-th data packet is held back on first send.
    std::string start(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize, unsigned intervalMs,
                      unsigned lossEvery, TimePoint now);
    // Power gone: no more frames, nothing kept for resends.
    void stop();
    // Power-up state: stopped, stream channel registers at their defaults.
    void boot();

    // The stream channel registers (0x0D00-0x0D18) and, for a GigE Vision client's camera (genicam = 1), the
    // image and acquisition registers (0xC000-0xC018); false for any other address.
    bool readRegister(std::uint32_t address, std::uint32_t& value) const;
    bool writeRegister(std::uint32_t address, std::uint32_t value, TimePoint now);

private:
    struct SentFrame {
        std::uint16_t blockId;
        std::vector<Bytes> packets;
    };
    struct Stream {
        Endpoint to;
        unsigned framesLeft = 0, frameSize = 0, packetSize = 0, intervalMs = 0, lossEvery = 0, dataCount = 0;
        std::uint32_t width = 0, height = 1;  // what the leader announces
        bool endless = false;                 // acquisition: until AcquisitionStop
        TimePoint nextFrame;
        std::uint16_t nextBlock = 1;
        std::deque<SentFrame> history;
        // The fast path of an acquisition: packets viewed in a pattern built once, no frame kept as copies.
        std::unique_ptr<StreamFrames> frames;
        bool inFrame = false;
        std::uint16_t block = 0;
        std::uint32_t nextPacket = 0;
        TimePoint frameStart;
        std::uint64_t timestamp = 0;
        std::deque<std::pair<std::uint16_t, std::uint64_t>> sentBlocks;  // block id and timestamp, for resends
    };

    void sendFrame(TimePoint now);
    void startAcquisition(TimePoint now);
    void beginFastFrame(TimePoint now);
    std::uint16_t takeBlockId();

    const CameraConfig& config_;
    Outbox& outbox_;
    TimePoint start_;
    std::optional<Stream> stream_;
    std::uint32_t port_ = 0, packetSize_ = 1500, delay_ = 0, dest_ = 0;
    std::uint32_t width_ = 0, height_ = 0, acquisitionMode_ = 0;
};

}  // namespace camsim
