// A scripted GVCP peer on loopback for tests: records every command and answers as its script says.
#pragma once

#include "TestConstants.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

using testnet::kLoopback;

inline uint16_t field16(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>((bytes.at(offset) << 8) | bytes.at(offset + 1));
}

// An acknowledge with every header field given explicitly (big-endian, written out by hand).
inline Bytes acknowledge(uint16_t status, uint16_t answer, uint16_t length, uint16_t id, const Bytes& payload = {}) {
    Bytes out{static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status),
              static_cast<uint8_t>(answer >> 8), static_cast<uint8_t>(answer),
              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
              static_cast<uint8_t>(id >> 8),     static_cast<uint8_t>(id)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The well-formed acknowledge of a command: answer = command + 1, its request id, the payload.
inline Bytes acknowledgeOf(const Bytes& command, const Bytes& payload, uint16_t status = 0) {
    return acknowledge(status, static_cast<uint16_t>(field16(command, 2) + 1), static_cast<uint16_t>(payload.size()),
                       field16(command, 6), payload);
}

class ScriptedResponder {
public:
    // What the script may do for one command.
    class Turn {
    public:
        Turn(platform::UdpSocket& socket, platform::Endpoint to, size_t index)
            : socket_(socket), to_(to), index_(index) {}
        // 0 for the first command received, and so on.
        size_t index() const { return index_; }
        void reply(const Bytes& datagram) { socket_.sendTo(datagram, to_); }
        // True when a further command is already waiting to be read.
        bool anotherCommandWaiting() { return socket_.waitReadable(0) == platform::WaitResult::Ready; }

    private:
        platform::UdpSocket& socket_;
        platform::Endpoint to_;
        size_t index_;
    };
    using Script = std::function<void(const Bytes& command, Turn& turn)>;

    explicit ScriptedResponder(Script script) : script_(std::move(script)) {
        socket_ = platform::UdpSocket::open();
        if (!socket_.isValid() || !socket_.bind(kLoopback, 0)) return;
        port_ = socket_.localEndpoint().port;
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedResponder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool isRunning() const { return port_ != 0; }
    platform::Endpoint endpoint() const { return {kLoopback, port_}; }
    uint16_t port() const { return port_; }

    std::vector<Bytes> commands() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return commands_;
    }
    // Waits until n commands have arrived, at most the given time; false if they did not.
    bool waitForCommands(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(mutex_);
        return arrived_.wait_for(guard, limit, [&] { return commands_.size() >= n; });
    }

private:
    void run() {
        Bytes buffer(70000);
        while (!stop_) {
            if (socket_.waitReadable(5000) != platform::WaitResult::Ready) continue;
            platform::Received r = socket_.receiveFrom(buffer);
            if (r.status != platform::ReceiveStatus::Ok) continue;
            Bytes command(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(std::min(r.length, buffer.size())));
            size_t index;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                index = commands_.size();
                commands_.push_back(command);
            }
            arrived_.notify_all();
            Turn turn(socket_, r.from, index);
            script_(command, turn);
        }
    }

    Script script_;
    platform::UdpSocket socket_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Bytes> commands_;
};

}  // namespace testing_support
