// Register reads per second through the library on loopback, against a raw ping-pong between the same two sockets.
#include "VexowireWinsock/Camera.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int64_t kRoundMicroseconds = 250000;
constexpr int kRounds = 6;

// Answers every command with a 4-byte acknowledge, as fast as it can.
class MinimalCamera {
public:
    MinimalCamera() {
        socket_ = platform::UdpSocket::open();
        socket_.bind(kLoopback, 0);
        socket_.setReceiveTimeout(50);
        thread_ = std::thread([this] { run(); });
    }
    ~MinimalCamera() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return socket_.localEndpoint().port; }

private:
    void run() {
        std::array<uint8_t, 600> in{};
        std::array<uint8_t, 12> out{0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30};
        while (!stop_) {
            platform::Received r = socket_.receiveFrom(in);
            if (r.status != platform::ReceiveStatus::Ok || r.length < 8) continue;
            out[2] = in[2];
            out[3] = static_cast<uint8_t>(in[3] + 1);
            out[6] = in[6];
            out[7] = in[7];
            socket_.sendTo(out, r.from);
        }
    }
    platform::UdpSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

template <class Exchange>
double exchangesPerSecond(Exchange exchange) {
    const int64_t start = platform::monotonicMicroseconds();
    int64_t now = start;
    long count = 0;
    while (now - start < kRoundMicroseconds) {
        for (int i = 0; i < 64; ++i) {
            if (!exchange()) return 0;
            ++count;
        }
        now = platform::monotonicMicroseconds();
    }
    return static_cast<double>(count) * 1e6 / static_cast<double>(now - start);
}

}  // namespace

int main() {
    MinimalCamera camera;
    VexowireCamera* handle = nullptr;
    if (openCamera(&handle, kLoopback, camera.port()) != Vexowire_OK) return 1;
    const std::array<uint8_t, 4> address{0x00, 0x00, 0x0A, 0x04};
    std::array<uint8_t, 4> value{};
    auto viaLibrary = [&] {
        return GVCPTransportEx(handle, 0x0080, 4, address.data(), 4, value.data(), 3, 200) == Vexowire_OK;
    };
    if (!viaLibrary()) {
        std::printf("the minimal camera does not answer\n");
        return 1;
    }
    // The same datagrams on the handle's own socket, with nothing in between.
    const std::array<uint8_t, 12> command{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x04};
    std::array<uint8_t, 548> reply{};
    const platform::Endpoint to{kLoopback, camera.port()};
    auto raw = [&] {
        handle->socket.sendTo(command, to);
        return handle->socket.receiveFrom(reply).status == platform::ReceiveStatus::Ok;
    };

    double bestRaw = 0, bestLibrary = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Alternate which goes first, so that neither profits from the machine warming up.
        if (round % 2 == 0) bestRaw = std::max(bestRaw, exchangesPerSecond(raw));
        bestLibrary = std::max(bestLibrary, exchangesPerSecond(viaLibrary));
        if (round % 2 == 1) bestRaw = std::max(bestRaw, exchangesPerSecond(raw));
    }
    closeCamera(handle);
    if (bestRaw <= 0 || bestLibrary <= 0) {
        std::printf("an exchange failed\n");
        return 1;
    }
    std::printf("raw UDP ping-pong      %10.0f round trips/s\n", bestRaw);
    std::printf("GVCPTransportEx READREG %9.0f exchanges/s\n", bestLibrary);
    std::printf("ratio                  %10.3f (goal >= 0.9)\n", bestLibrary / bestRaw);
    return 0;
}
