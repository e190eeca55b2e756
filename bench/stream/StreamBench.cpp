// Receives one camsim acquisition at rising packet rates, with 1500- and 9000-byte packets, once with the
// library's stream receiver and once with Aravis's own receiver, and prints for each the frames lost and the
// processor time per packet side by side, then the highest rate each received without losing a frame.
//
//   bench_stream [SECONDS [library|aravis|both]]   (default 20 seconds per rate and receiver, both receivers;
//                                                  needs root for the lab)
//
// A rate counts as lost-free when every frame the camera sent arrived complete; the rate shown is the one the
// camera kept (frames sent, from the block ids, times packets per frame), and the highest lost-free rate is
// taken from those. A "*" marks a camera that kept less than 90 % of the rate asked for: there camsim, not the
// receiver, was the limit on this machine.
#include "Lab.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "platform/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr uint32_t kCameraAddress = 10u << 24 | 77u << 16 | 1u << 8 | 20u;  // 10.77.1.20
constexpr uint32_t kHostAddress = 10u << 24 | 77u << 16 | 1u << 8 | 1u;     // 10.77.1.1
constexpr unsigned kFrameIntervalMs = 10;
constexpr unsigned kWidth = 1024;

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Step {
    unsigned packetSize;
    unsigned height;
    unsigned packetsPerFrame;
    double packetsPerSecond() const { return packetsPerFrame * 1000.0 / kFrameIntervalMs; }
};

Step stepFor(unsigned packetSize, unsigned packetsPerSecond) {
    const unsigned payload = packetSize - 36;
    const unsigned wanted = std::max(3u, packetsPerSecond * kFrameIntervalMs / 1000);
    const unsigned height = std::max(1u, ((wanted - 2) * payload + kWidth - 1) / kWidth);
    return {packetSize, height, (kWidth * height + payload - 1) / payload + 2};
}

struct Outcome {
    bool ran = false;
    unsigned frames = 0;   // complete
    unsigned failed = 0;   // abandoned or lost
    unsigned sent = 0;     // frames the camera sent in the time (from the block ids)
    double cpu = 0;
    double expected = 0;   // frames the rate asks for in the time
    // The camera kept less than 90 % of the rate asked for: the machine, not the receiver, set the pace.
    bool sourceLimited() const { return sent < expected * 0.9; }
    double packetsPerSecond(const Step& s, double seconds) const { return sent * double(s.packetsPerFrame) / seconds; }
    bool lossFree() const { return ran && failed == 0 && frames + 1 >= sent; }
    double cpuPerPacket(const Step& s) const { return frames ? cpu / (double(frames) * s.packetsPerFrame) : 0; }
};

std::string config(const Step& s) {
    return "[camera]\nname = cam1\nip = 10.77.1.20\ngenicam = 1\nwidth = " + std::to_string(kWidth) +
           "\nheight = " + std::to_string(s.height) + "\nframe_interval_ms = " + std::to_string(kFrameIntervalMs) + "\n";
}

// Counts what the library's receiver hands over.
struct Count {
    std::mutex mutex;
    unsigned frames = 0, abandoned = 0, lost = 0;
    uint32_t first = 0, last = 0;
    static void callback(Vexowire_SIGNAL_RECORD* r, void* context) {
        auto* c = static_cast<Count*>(context);
        std::lock_guard<std::mutex> guard(c->mutex);
        if (r->signalCode == Vexowire_SIGNAL_FRAME_ABANDONED) ++c->abandoned;
        if (r->signalCode != Vexowire_SIGNAL_FRAME_COMPLETED) return;
        const auto* f = static_cast<const Vexowire_FRAME_RECORD*>(r->data);
        if (c->frames++ == 0) c->first = f->blockId;
        c->last = f->blockId;
        c->lost = f->framesLost;
    }
};

void writeRegister(VexowireCamera* camera, uint32_t address, uint32_t value) {
    uint8_t payload[8] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
                          uint8_t(value >> 24),   uint8_t(value >> 16),   uint8_t(value >> 8),   uint8_t(value)};
    uint8_t ack[4];
    GVCPTransport(camera, 0x0082, 8, payload, 4, ack);
}

// Every link of the lab carries jumbo frames, so that 9000-byte packets are not cut into fragments.
vexo::lab::LabOptions jumboLinks() {
    vexo::lab::LabOptions options;
    options.mtu = 9000;
    return options;
}

Outcome runLibrary(const Step& s, double seconds) {
    vexo::lab::Lab lab(config(s), jumboLinks());
    Outcome o;
    Count count;
    lab.inHostNamespace([&] {
        VexowireCamera* camera = nullptr;
        if (openCamera(&camera, kCameraAddress, 3956) != Vexowire_OK) return;
        writeRegister(camera, 0x0A00, 2);
        VexowireStream* stream = nullptr;
        uint32_t address = 0;
        uint16_t port = 0;
        addStream(camera, &stream, &address, &port, int32_t(kWidth * s.height), 8, int32_t(s.packetSize), 0,
                  &Count::callback, &count);
        writeRegister(camera, 0x0D18, kHostAddress);
        writeRegister(camera, 0x0D04, s.packetSize);
        writeRegister(camera, 0x0D00, port);
        const double cpu0 = processorSeconds();
        writeRegister(camera, 0xC010, 1);
        platform::sleepMilliseconds(static_cast<uint32_t>(seconds * 1000));
        o.cpu = processorSeconds() - cpu0;
        writeRegister(camera, 0xC014, 1);
        closeStream(stream);
        writeRegister(camera, 0x0A00, 0);
        closeCamera(camera);
        o.ran = true;
    });
    o.frames = count.frames;
    o.failed = count.abandoned + count.lost;
    o.sent = count.frames ? count.last - count.first + 1 : 0;
    o.expected = seconds * 1000.0 / kFrameIntervalMs;
    return o;
}

Outcome runAravis(const Step& s, double seconds) {
    vexo::lab::Lab lab(config(s), jumboLinks());
    Outcome o;
    const auto r = lab.run({"/usr/bin/python3", VEXO_ARAVIS_RECEIVER, "10.77.1.20", std::to_string(s.packetSize),
                            std::to_string(seconds)},
                           "", std::chrono::seconds(static_cast<int>(seconds) + 60));
    unsigned first = 0, last = 0;
    if (r.exitCode != 0 ||
        std::sscanf(r.out.c_str(), "frames=%u failed=%u first=%u last=%u cpu=%lf", &o.frames, &o.failed, &first,
                    &last, &o.cpu) != 5) {
        std::fprintf(stderr, "aravis receiver: %s%s\n", r.out.c_str(), r.err.c_str());
        return o;
    }
    o.ran = true;
    o.sent = o.frames ? last - first + 1 : 0;
    o.expected = seconds * 1000.0 / kFrameIntervalMs;
    // Aravis counts a frame it gave up on as failed; the block ids tell frames it never saw at all.
    if (o.sent > o.frames + o.failed) o.failed = o.sent - o.frames;
    return o;
}

const char* verdict(const Outcome& o) {
    if (!o.ran) return "not run";
    if (o.sourceLimited()) return o.lossFree() ? "no loss*" : "loss*";
    return o.lossFree() ? "no loss" : "loss";
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (!vexo::lab::Lab::available()) {
        std::fprintf(stderr, "bench_stream needs the lab (root, iproute2, camsim)\n");
        return 2;
    }
    struct Size {
        unsigned packetSize;
        std::vector<unsigned> rates;
    };
    const Size sizes[] = {{1500, {20000, 40000, 81000, 120000}}, {9000, {5000, 10000, 14000, 20000}}};
    std::printf("%u-ms frames of %u-pixel rows, %.0f s per rate and receiver\n\n", kFrameIntervalMs, kWidth, seconds);
    std::printf("%6s %9s | %-38s | %-38s | %s\n", "packet", "asked/s", "library: sent/s frames failed us/pkt",
                "aravis: sent/s frames failed us/pkt", "cpu library/aravis");
    for (const Size& size : sizes) {
        double bestLibrary = 0, bestAravis = 0, cpuLibrary = 0, cpuAravis = 0;
        for (unsigned rate : size.rates) {
            const Step step = stepFor(size.packetSize, rate);
            const Outcome lib = which != "aravis" ? runLibrary(step, seconds) : Outcome{};
            const Outcome arv = which != "library" ? runAravis(step, seconds) : Outcome{};
            const double libCpu = lib.cpuPerPacket(step) * 1e6, arvCpu = arv.cpuPerPacket(step) * 1e6;
            std::printf("%6u %9.0f | %7.0f %6u %6u %6.2f %-9s | %7.0f %6u %6u %6.2f %-9s | %s\n", step.packetSize,
                        step.packetsPerSecond(), lib.packetsPerSecond(step, seconds), lib.frames, lib.failed, libCpu,
                        verdict(lib), arv.packetsPerSecond(step, seconds), arv.frames, arv.failed, arvCpu,
                        verdict(arv), arvCpu > 0 ? std::to_string(libCpu / arvCpu).substr(0, 5).c_str() : "-");
            std::fflush(stdout);
            if (lib.lossFree() && lib.packetsPerSecond(step, seconds) > bestLibrary)
                bestLibrary = lib.packetsPerSecond(step, seconds), cpuLibrary = libCpu;
            if (arv.lossFree() && arv.packetsPerSecond(step, seconds) > bestAravis)
                bestAravis = arv.packetsPerSecond(step, seconds), cpuAravis = arvCpu;
        }
        std::printf("  %u-byte packets: highest rate without loss: library %.0f/s, aravis %.0f/s (ratio %s); "
                    "us per packet there: library %.2f, aravis %.2f\n\n",
                    size.packetSize, bestLibrary, bestAravis,
                    bestAravis > 0 ? std::to_string(bestLibrary / bestAravis).substr(0, 5).c_str() : "-", cpuLibrary,
                    cpuAravis);
    }
    std::printf("* the camera kept less than 90 %% of the rate asked for: the source, not the receiver, was the limit\n");
    return 0;
}
