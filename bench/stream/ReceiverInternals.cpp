// The library receiver's own counters and tuning for the benchmark, through the internal stream handle.
#include "ReceiverInternals.h"

#include "VexowireWinsock/stream/Stream.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace benchinternals {

Figures read(VexowireStream* stream) {
    // A null stream gives the default Figures (bufferBytes -1, all counts 0), so subtracting two
    // such reads also yields zero counts.
    if (stream == nullptr) return {};
    const vexowire::ReceiveFigures f = stream->receiveFigures();
    // The library's wake-up count fills the receives field.
    return {f.datagrams, f.wakeUps, f.kernelDrops, f.socketBufferBytes, f.ring, vexowire::describePath(f.path),
            f.oversized, f.foreign, f.badChecksums, f.adapterErrors, f.emptyWakeUps, f.merged, f.segments};
}

VexowireStream* open(VexowireCamera* camera, uint16_t& port, int32_t bufferSize, int32_t bufferCount,
                     int32_t packetSize, Vexowire_SignalCallback callback, void* context, int argc, char** argv) {
    vexowire::StreamSettings settings;
    settings.camera = camera;
    settings.geometry = *vexowire::streamGeometry(bufferSize, packetSize);
    settings.bufferCount = bufferCount;
    settings.callback = callback;
    settings.context = context;
    // Options are read as key-value pairs starting at argv[0]. Unknown keys and a trailing key
    // without a value are ignored. A value that is not a number reads as 0, so "--ring x" turns
    // the ring off just as "--ring 0" does.
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--coalesce") == 0) settings.tuning.coalesce = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--gather") == 0) settings.tuning.gatherMicroseconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--after") == 0) settings.tuning.gatherAfterBatch = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--buffer") == 0) settings.tuning.socketBufferBytes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--ring") == 0) settings.tuning.ring = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--offload") == 0) settings.tuning.ringOffload = std::atoi(argv[i + 1]) != 0;
    }
    auto stream = std::make_unique<VexowireStream>(settings);
    // The port is left unchanged when the stream reports no bound port.
    if (stream->boundPort()) port = *stream->boundPort();
    // The caller owns the released stream and must close it with closeStream.
    return stream.release();
}

}  // namespace benchinternals
