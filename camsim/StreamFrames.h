// An acquisition's packets for camsim's fast path: the image pattern built once, each packet a short header and
// a view into it, and the fine grid of deadlines on which a frame's packets leave.
#pragma once

#include "Bytes.h"
#include "Outbox.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace camsim {

// One stream packet as the front end sends it: the GVSP header (and the whole of a leader or trailer) inline,
// the image bytes of a data packet as a view into the pattern, so that the image is never copied here.
struct StreamPacket {
    std::array<std::uint8_t, 44> head{};
    std::uint16_t headSize = 0;
    ByteView payload;
    std::size_t size() const { return headSize + payload.size(); }
};

// Due packets of the fast path, all to one host.
struct StreamBurst {
    Endpoint to;
    std::vector<StreamPacket> packets;  // reused from call to call: no allocation once it has grown
};

class StreamFrames {
public:
    // frameSize bytes in packets of packetSize (IP and UDP headers included, as the packet size register says).
    StreamFrames(unsigned frameSize, unsigned packetSize, std::uint32_t width, std::uint32_t height);

    // Leader, data packets and trailer.
    std::uint32_t packetCount() const { return dataPackets_ + 2; }
    // Packet id of the frame with this block id and leader timestamp; valid while this object lives.
    StreamPacket packet(std::uint16_t block, std::uint32_t id, std::uint64_t timestamp) const;
    // The same packet as one datagram (for resends).
    Bytes packetBytes(std::uint16_t block, std::uint32_t id, std::uint64_t timestamp) const;

private:
    unsigned frameSize_, payload_;
    std::uint32_t dataPackets_, width_, height_;
    // Byte i is i mod 256, so image byte o of block b is pattern_[o + b mod 256]: one pattern serves every frame.
    Bytes pattern_;
};

// When packet i of n leaves, counted from the frame's start: spread evenly over `spread`, as a camera's packet
// delay spreads them, and rounded up to the next deadline of a grid of `tick`, so that they leave in batches.
Clock::duration packetOffset(std::uint32_t i, std::uint32_t n, Clock::duration spread, Clock::duration tick);

}  // namespace camsim
