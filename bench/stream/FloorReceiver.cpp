// The counting receiver that bounds the stream benchmark's figures from below.
#include "FloorReceiver.h"

#include "platform/ThreadPriority.h"

namespace streambench {

namespace {

// Datagrams asked for per receive call, so one wake-up can take and count up to 32 of them.
constexpr size_t kDatagramsPerReceive = 32;
// The 20-byte IPv4 header plus the 8-byte UDP header, taken off packetSize so each batch slot
// holds one UDP payload; for example, 1500 gives 1472-byte slots.
constexpr uint32_t kIpAndUdpBytes = 28;
constexpr uint8_t kTrailerFormat = 2;

}  // namespace

FloorReceiver::FloorReceiver(uint32_t packetSize)
    : socket_(platform::UdpSocket::open()), batch_(kDatagramsPerReceive, packetSize - kIpAndUdpBytes, true) {
    (void)socket_.growReceiveBuffer(8 << 20);
    (void)batch_.prepare(socket_);
    // bind(0, 0) lets the system pick the port; if binding fails, port_ stays 0.
    if (socket_.bind(0, 0)) port_ = socket_.localEndpoint().port;
    // The thread starts only after the socket and batch are set up, since run() uses both from its
    // first iteration.
    thread_ = std::thread([this] { run(); });
}

FloorReceiver::~FloorReceiver() {
    // stop_ is set before the receive side is shut down, so the loop woken by the shutdown sees it
    // and leaves before join.
    stop_.store(true);
    socket_.shutdownReceive();
    thread_.join();
}

void FloorReceiver::run() {
    (void)platform::raiseCurrentThreadToTimeCritical();
    while (!stop_.load()) {
        const int count = batch_.receive(socket_, 100000);
        // While the window is closed, datagrams are still drained from the socket but not counted.
        if (count <= 0 || !windowOpen_.load(std::memory_order_relaxed)) continue;
        uint64_t taken = 0, trailers = 0;
        for (int i = 0; i < count; ++i) {
            const std::span<const uint8_t> d = batch_.datagram(static_cast<size_t>(i));
            if (d.empty()) continue;  // longer than a packet of the stream: not ours to count
            ++taken;
            // GVSP: status 0, the format byte says trailer.
            if (d.size() < 8 || d[0] != 0 || d[1] != 0 || d[4] != kTrailerFormat) continue;
            const auto block = static_cast<uint16_t>((d[2] << 8) | d[3]);
            // This is the first trailer of the window only when none was published before and none
            // was seen earlier in this batch; a second trailer in the same batch has trailers
            // equal to 1 and leaves firstBlock_ alone.
            if (trailers_.load(std::memory_order_relaxed) + trailers++ == 0) firstBlock_.store(block);
            lastBlock_.store(block);
        }
        // Totals are published once per batch, not once per datagram.
        datagrams_.fetch_add(taken, std::memory_order_relaxed);
        trailers_.fetch_add(trailers, std::memory_order_relaxed);
        receives_.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace streambench
