// Cutting a datagram merged by receive offload back into its segments: pure arithmetic, no I/O.
#include "platform/posix/MergedDatagram.h"

#include <algorithm>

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

}  // namespace platform::gro
