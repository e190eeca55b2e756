// The least a receiver on this host can pay for a stream: the camera's datagrams taken into the process the
// cheapest way the system offers (one socket, runs merged by the adapter where it merges them, many per call)
// and only counted. It keeps no frame, so nobody could use it; its figures bound from below what any receiver
// costs the receiving processor per packet on this machine (`library@floor=1`).
#pragma once

#include "platform/DatagramBatch.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace streambench {

class FloorReceiver {
public:
    // Bound to a port of the system's choice; takes datagrams of up to packetSize - 28 bytes from now on.
    explicit FloorReceiver(uint32_t packetSize);
    ~FloorReceiver();
    FloorReceiver(const FloorReceiver&) = delete;
    FloorReceiver& operator=(const FloorReceiver&) = delete;

    uint16_t port() const { return port_; }
    // Counting runs only while the window is open.
    void setWindowOpen(bool open) { windowOpen_.store(open); }
    uint64_t datagrams() const { return datagrams_.load(); }
    uint64_t trailers() const { return trailers_.load(); }
    uint64_t receives() const { return receives_.load(); }
    // Block ids of the first and the last trailer in the window (the frames the camera sent meanwhile).
    uint16_t firstBlock() const { return firstBlock_.load(); }
    uint16_t lastBlock() const { return lastBlock_.load(); }

private:
    void run();

    platform::UdpSocket socket_;
    platform::DatagramBatch batch_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, windowOpen_{false};
    std::atomic<uint64_t> datagrams_{0}, trailers_{0}, receives_{0};
    std::atomic<uint16_t> firstBlock_{0}, lastBlock_{0};
    std::thread thread_;
};

}  // namespace streambench
