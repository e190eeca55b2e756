// Cutting a datagram merged by receive offload back into its segments: pure arithmetic, no I/O.
#include "platform/posix/MergedDatagram.h"

#include <algorithm>
#include <cstring>

namespace platform::gro {

size_t splitSegments(const Received& d, size_t longestAccepted, std::span<Segment> out) {
    if (out.empty()) return 0;
    if (d.segmentSize == 0 || d.segmentSize >= d.length || d.cut) {
        out[0] = {d.base, d.length, d.cut || d.length > longestAccepted};
        return 1;
    }
    size_t count = 0;
    for (uint32_t at = 0; at < d.length && count < out.size(); at += d.segmentSize) {
        const uint32_t part = std::min(d.segmentSize, d.length - at);
        out[count++] = {d.base + at, part, part > longestAccepted};
    }
    return count;
}

uint32_t ringSegmentSize(std::span<const uint8_t> offloadHeader) {
    // flags (1 byte), gso_type (1), hdr_len (2), gso_size (2), csum_start (2), csum_offset (2).
    constexpr uint8_t kUdpSegments = 5, kEcn = 0x80;
    if (offloadHeader.size() < kRingOffloadHeaderBytes) return 0;
    if ((offloadHeader[1] & ~kEcn) != kUdpSegments) return 0;
    uint16_t size = 0;
    std::memcpy(&size, offloadHeader.data() + 4, sizeof size);
    return size;
}

}  // namespace platform::gro
