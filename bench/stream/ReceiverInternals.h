// The library receiver's own counters, read through its internal stream handle (not part of the C interface):
// datagrams taken, wake-ups of the receive thread, datagrams the kernel dropped, the socket buffer granted,
// whether the packet ring carried the stream (and why not), and the datagrams it turned away.
#pragma once

#include "VexowireWinsock/VexowireWinsock.h"

#include <cstdint>
#include <string>

namespace benchinternals {

struct Figures {
    uint64_t datagrams = 0, receives = 0, kernelDrops = 0;
    int64_t bufferBytes = -1;
    bool ring = false;
    std::string path;  // the path in use, with the reason when it is not the ring
    uint64_t oversized = 0, foreign = 0, badChecksums = 0, adapterErrors = 0, emptyWakeUps = 0;
    uint64_t merged = 0, segments = 0;  // packets merged by receive offload that the ring cut, and their datagrams
    Figures operator-(const Figures& o) const {
        return {datagrams - o.datagrams, receives - o.receives, kernelDrops - o.kernelDrops, bufferBytes, ring, path,
                oversized - o.oversized, foreign - o.foreign, badChecksums - o.badChecksums,
                adapterErrors - o.adapterErrors, emptyWakeUps - o.emptyWakeUps, merged - o.merged,
                segments - o.segments};
    }
    std::string text() const {
        return "datagrams=" + std::to_string(datagrams) + " receives=" + std::to_string(receives) +
               " kernel_drops=" + std::to_string(kernelDrops) + " rcvbuf=" + std::to_string(bufferBytes) +
               " ring=" + (ring ? "1" : "0") + " oversized=" + std::to_string(oversized) +
               " foreign=" + std::to_string(foreign) + " bad_checksums=" + std::to_string(badChecksums) +
               " adapter_errors=" + std::to_string(adapterErrors) + " empty_wakeups=" + std::to_string(emptyWakeUps) +
               " merged=" + std::to_string(merged) + " per_merge=" +
               (merged == 0 ? std::string("-") : std::to_string(double(segments) / double(merged))) + " path=" + path;
    }
};

Figures read(VexowireStream* stream);

// A stream as addStream makes it, with the receive tuning of the options (--coalesce 0|1, --gather US,
// --buffer BYTES, --ring 0|1, --offload 0|1) in argv; closed with closeStream.
VexowireStream* open(VexowireCamera* camera, uint16_t& port, int32_t bufferSize, int32_t bufferCount,
                     int32_t packetSize, Vexowire_SignalCallback callback, void* context, int argc, char** argv);

}  // namespace benchinternals
