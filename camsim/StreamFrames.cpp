// The fast path's packets: headers built per packet, image bytes viewed in the pattern built once.
#include "StreamFrames.h"

#include "Protocol.h"

#include <algorithm>
#include <cstring>

namespace camsim {

using namespace proto;

// payload_ is the image bytes per data packet, packetSize minus 36; StreamSource passes packetSize
// clamped to 64..9000, so payload_ is at least 28.
StreamFrames::StreamFrames(unsigned frameSize, unsigned packetSize, std::uint32_t width, std::uint32_t height)
    : frameSize_(frameSize), payload_(packetSize - 36), width_(width), height_(height) {
    // Ceiling division, so a partly filled last packet still counts: a frameSize of 1000 with
    // packetSize 500 (payload 464) gives 3 data packets, the last holding 72 bytes.
    dataPackets_ = (frameSize_ + payload_ - 1) / payload_;
    // The 256 extra bytes let a view start up to 255 bytes late (block % 256) and still end inside
    // the vector.
    pattern_.resize(std::size_t(frameSize_) + 256);
    for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<std::uint8_t>(i);
}

// Id 0 is the leader, ids 1 to dataPackets_ are data and any higher id gives the trailer; header
// bytes left unset stay zero from head{}.
StreamPacket StreamFrames::packet(std::uint16_t block, std::uint32_t id, std::uint64_t timestamp) const {
    StreamPacket p;
    auto& h = p.head;
    h[2] = static_cast<std::uint8_t>(block >> 8);
    h[3] = static_cast<std::uint8_t>(block);
    h[5] = static_cast<std::uint8_t>(id >> 16);
    h[6] = static_cast<std::uint8_t>(id >> 8);
    h[7] = static_cast<std::uint8_t>(id);
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    if (id == 0) {
        h[4] = gvspLeader;
        h[11] = 0x01;  // payload type: image
        be32(12, static_cast<std::uint32_t>(timestamp >> 32));
        be32(16, static_cast<std::uint32_t>(timestamp));
        be32(20, 0x01080001);  // Mono8
        be32(24, width_);
        be32(28, height_);
        p.headSize = 44;
    } else if (id <= dataPackets_) {
        h[4] = gvspData;
        p.headSize = 8;
        // For id 3 with payload 464 and frameSize 1000: offset 928, size min(464, 72) = 72.
        const std::size_t offset = std::size_t(id - 1) * payload_;
        const std::size_t size = std::min<std::size_t>(payload_, frameSize_ - offset);
        // Starting block % 256 bytes into the pattern makes byte o equal (block + o) mod 256, the
        // same bytes sendFrame computes for its copied frames.
        p.payload = ByteView(pattern_).subspan(offset + block % 256, size);
    } else {
        h[4] = gvspTrailer;
        h[11] = 0x01;
        be32(12, height_);
        p.headSize = 16;
    }
    return p;
}

// Copies the header and the viewed bytes into one owned buffer, so the queued resend does not
// depend on the pattern.
Bytes StreamFrames::packetBytes(std::uint16_t block, std::uint32_t id, std::uint64_t timestamp) const {
    const StreamPacket p = packet(block, id, timestamp);
    Bytes b(p.head.begin(), p.head.begin() + p.headSize);
    b.insert(b.end(), p.payload.begin(), p.payload.end());
    return b;
}

// Rounds the even share up to a multiple of tick: spread 8 ms, n 10, i 5 gives 4 ms exactly; a
// share of 4.3 ms with a 1 ms tick leaves at 5 ms. With n 0 the divisor is 1, and a tick of zero
// or less gives the unrounded share.
Clock::duration packetOffset(std::uint32_t i, std::uint32_t n, Clock::duration spread, Clock::duration tick) {
    const Clock::duration even = spread * i / std::max<std::uint32_t>(n, 1);
    if (tick <= Clock::duration::zero()) return even;
    return (even + tick - Clock::duration(1)) / tick * tick;
}

}  // namespace camsim
