// Register reads per second through the library on loopback, against a raw ping-pong between the same two sockets.
#include "VexowireWinsock/control/Camera.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <cstdint>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// The machine is shared, so its speed drifts: the two kinds of exchange run in short blocks that
// take turns, and each is judged by its fastest block and by the median of paired ratios.
constexpr int kBlock = 200;
constexpr int kPairs = 60;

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

// Microseconds for one block of exchanges, or -1 when one failed.
template <class Exchange>
int64_t blockMicroseconds(Exchange& exchange) {
    const int64_t start = platform::monotonicMicroseconds();
    for (int i = 0; i < kBlock; ++i)
        if (!exchange()) return -1;
    return platform::monotonicMicroseconds() - start;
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

    int64_t bestRaw = INT64_MAX, bestLibrary = INT64_MAX;
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        // Alternate which goes first, so that neither profits from the order.
        int64_t rawTime = pair % 2 == 0 ? blockMicroseconds(raw) : 0;
        const int64_t libraryTime = blockMicroseconds(viaLibrary);
        if (pair % 2 == 1) rawTime = blockMicroseconds(raw);
        if (rawTime <= 0 || libraryTime <= 0) {
            std::printf("an exchange failed\n");
            closeCamera(handle);
            return 1;
        }
        bestRaw = std::min(bestRaw, rawTime);
        bestLibrary = std::min(bestLibrary, libraryTime);
        ratios.push_back(static_cast<double>(rawTime) / static_cast<double>(libraryTime));
    }
    closeCamera(handle);
    std::sort(ratios.begin(), ratios.end());
    const double rawRate = kBlock * 1e6 / static_cast<double>(bestRaw);
    const double libraryRate = kBlock * 1e6 / static_cast<double>(bestLibrary);
    std::printf("raw UDP ping-pong        %10.0f round trips/s (fastest block)\n", rawRate);
    std::printf("GVCPTransportEx READREG  %10.0f exchanges/s (fastest block)\n", libraryRate);
    std::printf("ratio                    %10.3f (median of %d paired blocks; goal >= 0.9)\n",
                ratios[ratios.size() / 2], kPairs);
    std::printf("ratio of fastest blocks  %10.3f\n", libraryRate / rawRate);
    return 0;
}
