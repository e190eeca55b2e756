// Linux only: a received datagram that receive offload (UDP_GRO) may have merged from a run of equal segments,
// cut back into its segments; pure arithmetic, apart so that tests can give it any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::gro {

// The UDP socket option, and the control message, of receive offload (UDP_GRO); older C libraries' headers lack
// it.
inline constexpr int kUdpOption = 104;

// One segment: where it lies in the receive slots, how long it is, and whether it is refused (cut by its slot,
// or longer than the longest datagram accepted).
struct Segment {
    uint32_t offset = 0, length = 0;
    bool truncated = false;
    bool operator==(const Segment&) const = default;
};

struct Received {
    uint32_t base = 0;         // where the datagram lies in the receive slots
    uint32_t length = 0;       // bytes the kernel wrote there
    uint32_t segmentSize = 0;  // the segment size the kernel reported; 0 when it merged nothing
    bool cut = false;          // the kernel cut the datagram to fit its slot (MSG_TRUNC)
};

// Writes the datagram's segments to `out`, in order, and returns how many: equal segments of segmentSize, only
// the last one shorter. An unmerged datagram, an empty one and one the kernel cut are one segment each (a cut one
// refused whole: where it was cut is unknown). A merged datagram of more segments than `out` holds keeps the
// first ones; the kernel merges at most 64, so `out` of 64 loses nothing.
size_t splitSegments(const Received& datagram, size_t longestAccepted, std::span<Segment> out);

// The offload header a packet ring puts before each packet (the virtio-net header, in the host's byte order),
// as long as it is.
inline constexpr size_t kRingOffloadHeaderBytes = 10;

// The segment size the header gives for a UDP datagram the adapter merged from several; 0 for any other packet
// and for a header too short to tell.
uint32_t ringSegmentSize(std::span<const uint8_t> offloadHeader);

}  // namespace platform::gro
