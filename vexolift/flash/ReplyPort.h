// The fixed reply ports of the srec and pof loaders, shared by every upload that waits on them at once:
// the replies each port hears are handed to the upload of the camera they came from.
#pragma once

#include "platform/Socket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// What a reply port reads from: the bound socket in the program, a script in a test.
class DatagramSource {
public:
    virtual ~DatagramSource() = default;
    virtual platform::WaitResult waitReadable(uint32_t timeoutMicroseconds) = 0;
    virtual platform::Received receiveFrom(std::span<uint8_t> buffer) = 0;
};

// One datagram as an upload gets it: what the receive said, and the bytes that fitted the buffer.
struct PortReply {
    platform::WaitResult wait = platform::WaitResult::Timeout;
    platform::Received received;
    std::vector<uint8_t> bytes;
};

// Hands what arrives on one reply port to the uploads waiting there, by the camera each upload talks to
// (host byte order). With one upload on the port every datagram is its reply, whoever sent it, as a
// camera has always been served; with several, a datagram goes to the upload of the camera that sent it,
// and one from a camera without an upload is dropped. Several threads may wait at once: one of them reads
// the source for all, the others wait for it to hand them their reply.
class ReplyDemultiplexer {
public:
    using Clock = std::function<int64_t()>;

    // receiveBuffer: the loader's receive buffer; a longer datagram arrives truncated and is no reply.
    ReplyDemultiplexer(DatagramSource& source, size_t receiveBuffer, Clock clock);

    // An upload to the camera starts and ends waiting on this port. An upload that has left gets nothing.
    void join(uint32_t camera);
    void leave(uint32_t camera);
    // How many cameras have an upload here now.
    size_t uploads() const;

    // Drops what was handed to the camera's upload so far, and what already waits on the port (handing
    // the others' replies to them): nothing that came before our request answers it.
    void discardPending(uint32_t camera);
    // The next datagram for the camera's upload, waiting at most the time. wait is Ready with the
    // datagram (received.status may say it failed), Timeout, or Failed when the source could not wait.
    PortReply await(uint32_t camera, uint32_t timeoutMicroseconds);

private:
    // Whose datagram this is; nothing when it is nobody's. Called with the lock held.
    std::optional<uint32_t> ownerOf(const platform::Received& received) const;
    // Reads one datagram (waiting at most the time) and hands it on. Called without the lock, as reader.
    platform::WaitResult readOne(uint32_t timeoutMicroseconds, std::unique_lock<std::mutex>& lock);

    DatagramSource& source_;
    size_t receiveBuffer_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::condition_variable handedOn_;
    bool reading_ = false;
    std::map<uint32_t, int> uploads_;                    // camera → uploads waiting for it
    std::map<uint32_t, std::deque<PortReply>> mailboxes_;  // replies handed on, not yet taken
};

// One upload's hold on a fixed reply port: the port's socket is bound when the first upload takes it and
// closed when the last one lets go, so that between uploads the port is free as before.
class ReplyPortLease {
public:
    // Nothing when the port cannot be bound (another program holds it) or no socket can be made; failure
    // says which: -1 no socket, -2 the bind failed.
    static std::optional<ReplyPortLease> take(uint16_t port, size_t receiveBuffer, uint32_t camera, int& failure);

    ReplyPortLease(ReplyPortLease&& other) noexcept;
    ReplyPortLease& operator=(ReplyPortLease&&) = delete;
    ReplyPortLease(const ReplyPortLease&) = delete;
    ~ReplyPortLease();

    void discardPending();
    PortReply await(uint32_t timeoutMicroseconds);

    struct SharedPort;

private:
    ReplyPortLease(std::shared_ptr<SharedPort> port, uint16_t number, uint32_t camera)
        : port_(std::move(port)), number_(number), camera_(camera) {}

    std::shared_ptr<SharedPort> port_;
    uint16_t number_;
    uint32_t camera_;
};
