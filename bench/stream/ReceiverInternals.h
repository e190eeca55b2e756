// The library receiver's own counters, read through its internal stream handle (not part of the C interface):
// datagrams taken, wake-ups of the receive thread, datagrams the kernel dropped, the socket buffer granted.
#pragma once

#include <cstdint>
#include <string>

struct VexowireStream;

namespace benchinternals {

struct Figures {
    uint64_t datagrams = 0, receives = 0, kernelDrops = 0;
    int64_t bufferBytes = -1;
    Figures operator-(const Figures& o) const {
        return {datagrams - o.datagrams, receives - o.receives, kernelDrops - o.kernelDrops, bufferBytes};
    }
    std::string text() const {
        return "datagrams=" + std::to_string(datagrams) + " receives=" + std::to_string(receives) +
               " kernel_drops=" + std::to_string(kernelDrops) + " rcvbuf=" + std::to_string(bufferBytes);
    }
};

Figures read(VexowireStream* stream);

}  // namespace benchinternals
