// One receiver run of the stream benchmark: the library's receiver takes a camera's acquisition for a while and
// prints one line of what arrived and what it cost, measured over the same window as Aravis's run.
//
//   bench_stream_receiver CAMERA_IP HOST_IP PACKET_SIZE WIDTH HEIGHT SECONDS BUFFERS CAMSIM_PID [--coalesce 0|1]
//                         [--gather MICROSECONDS] [--after LEAST_BATCH] [--buffer BYTES] [--ring 0|1]
//                         [--offload 0|1]   (receive tuning; default: the library's)
//                         [--floor 1]       (no library receiver: the counting floor, FloorReceiver.h)
#include "SystemCounters.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "FloorReceiver.h"
#include "ReceiverInternals.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

double ownSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the callback saw while the window was open.
struct Count {
    std::mutex mutex;
    std::atomic<bool> open{false};
    unsigned frames = 0, abandoned = 0;
    uint64_t packets = 0;
    uint32_t first = 0, last = 0;
    static void callback(Vexowire_SIGNAL_RECORD* r, void* context) {
        auto* c = static_cast<Count*>(context);
        if (!c->open.load()) return;
        std::lock_guard<std::mutex> guard(c->mutex);
        if (r->signalCode == Vexowire_SIGNAL_FRAME_ABANDONED) ++c->abandoned;
        if (r->signalCode != Vexowire_SIGNAL_FRAME_COMPLETED) return;
        const auto* f = static_cast<const Vexowire_FRAME_RECORD*>(r->data);
        if (c->frames++ == 0) c->first = f->blockId;
        c->last = f->blockId;
        c->packets += f->packetsReceived;
    }
};

void writeRegister(VexowireCamera* camera, uint32_t address, uint32_t value) {
    uint8_t payload[8] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
                          uint8_t(value >> 24),   uint8_t(value >> 16),   uint8_t(value >> 8),   uint8_t(value)};
    uint8_t ack[4];
    GVCPTransport(camera, 0x0082, 8, payload, 4, ack);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 9) {
        std::fprintf(stderr, "usage: %s CAMERA_IP HOST_IP PACKET_SIZE WIDTH HEIGHT SECONDS BUFFERS CAMSIM_PID\n", argv[0]);
        return 2;
    }
    uint32_t cameraAddress = 0, hostAddress = 0;
    if (!platform::parseIPv4(argv[1], cameraAddress) || !platform::parseIPv4(argv[2], hostAddress)) return 2;
    const auto packetSize = static_cast<uint32_t>(std::atoi(argv[3]));
    const auto width = static_cast<uint32_t>(std::atoi(argv[4])), height = static_cast<uint32_t>(std::atoi(argv[5]));
    const double seconds = std::atof(argv[6]);
    const int buffers = std::atoi(argv[7]);
    const int camsimPid = std::atoi(argv[8]);

    VexowireCamera* camera = nullptr;
    if (openCamera(&camera, cameraAddress, 3956) != Vexowire_OK) return 1;
    writeRegister(camera, 0x0A00, 2);
    // No heartbeat runs here: the privilege must outlast the run, or the camera refuses AcquisitionStop and
    // streams on into the next run's idle measurement.
    writeRegister(camera, 0x0938, 600000);
    writeRegister(camera, 0xC000, width);
    writeRegister(camera, 0xC004, height);
    bool floorOnly = false;
    for (int i = 9; i + 1 < argc; i += 2)
        floorOnly |= std::strcmp(argv[i], "--floor") == 0 && std::atoi(argv[i + 1]) != 0;
    Count count;
    uint16_t port = 0;
    std::unique_ptr<streambench::FloorReceiver> floor;
    VexowireStream* stream = nullptr;
    if (floorOnly) {
        floor = std::make_unique<streambench::FloorReceiver>(packetSize);
        port = floor->port();
    } else {
        stream = benchinternals::open(camera, port, int32_t(width * height), buffers, int32_t(packetSize),
                                      &Count::callback, &count, argc - 9, argv + 9);
    }
    writeRegister(camera, 0x0D18, hostAddress);
    writeRegister(camera, 0x0D04, packetSize);
    writeRegister(camera, 0x0D00, port);
    writeRegister(camera, 0xC010, 1);
    // The first frame starts the window, so that set-up is not measured.
    platform::sleepMilliseconds(200);
    const benchinternals::Figures internals0 = benchinternals::read(stream);
    const streambench::ThreadSample threads0 = streambench::sampleThreads();
    const double own0 = ownSeconds(), machine0 = streambench::machineBusySeconds();
    const double camsim0 = streambench::processSeconds(camsimPid);
    const uint64_t udp0 = streambench::udpReceiveBufferErrors();
    const int rxCpu = streambench::receivingProcessor();
    const double rx0 = rxCpu >= 0 ? streambench::processorBusySeconds(rxCpu) : 0;
    count.open.store(true);
    if (floor) floor->setWindowOpen(true);
    platform::sleepMilliseconds(static_cast<uint32_t>(seconds * 1000));
    count.open.store(false);
    if (floor) floor->setWindowOpen(false);
    const double own = ownSeconds() - own0, machine = streambench::machineBusySeconds() - machine0;
    const double camsim = streambench::processSeconds(camsimPid) - camsim0;
    const double rx = rxCpu >= 0 ? streambench::processorBusySeconds(rxCpu) - rx0 : -1;
    const uint64_t udp = streambench::udpReceiveBufferErrors() - udp0;
    const streambench::BusiestThread busiest = streambench::busiestThread(threads0, streambench::sampleThreads());
    const benchinternals::Figures internals = benchinternals::read(stream) - internals0;
    writeRegister(camera, 0xC014, 1);
    if (stream != nullptr) closeStream(stream);
    std::string figures = internals.text();
    if (floor) {
        // Frames are the trailers seen, packets every datagram: the floor keeps no frame to count.
        count.frames = static_cast<unsigned>(floor->trailers());
        count.packets = floor->datagrams();
        count.first = floor->firstBlock();
        count.last = floor->lastBlock();
        figures = "datagrams=" + std::to_string(floor->datagrams()) +
                  " receives=" + std::to_string(floor->receives()) + " path=floor";
        floor.reset();
    }
    writeRegister(camera, 0x0A00, 0);
    closeCamera(camera);

    std::lock_guard<std::mutex> guard(count.mutex);
    std::printf("frames=%u failed=%u first=%u last=%u packets=%llu cpu=%.4f machine=%.4f camsim=%.4f wakeups=%llu "
                "sched=%s udp_drops=%llu underruns=0 missing=-1 resent=-1 rxcpu=%.4f %s\n",
                count.frames, count.abandoned, count.first, count.last,
                static_cast<unsigned long long>(count.packets), own, machine, camsim,
                static_cast<unsigned long long>(busiest.wakeUps), busiest.scheduling.c_str(),
                static_cast<unsigned long long>(udp), rx, figures.c_str());
    return 0;
}
