// The shared reply ports of the srec and pof loaders.
#include "flash/ReplyPort.h"

#include "platform/Time.h"

#include <algorithm>
#include <chrono>

namespace {

// A flood on the port must not keep a discard busy for ever; what is left waits for the next read.
constexpr int kMostDiscardedAtOnce = 1024;
// Replies kept for an upload that has not taken them yet. A loader answers each request once or twice; a camera
// that floods the port must not grow its mailbox without end, so the oldest give way.
constexpr size_t kMostRepliesKept = 16;

}  // namespace

ReplyDemultiplexer::ReplyDemultiplexer(DatagramSource& source, size_t receiveBuffer, Clock clock)
    : source_(source), receiveBuffer_(receiveBuffer), clock_(std::move(clock)) {}

void ReplyDemultiplexer::join(uint32_t camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++uploads_[camera];
}

void ReplyDemultiplexer::leave(uint32_t camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto upload = uploads_.find(camera);
    if (upload == uploads_.end()) return;
    if (--upload->second > 0) return;
    uploads_.erase(upload);
    mailboxes_.erase(camera);
}

size_t ReplyDemultiplexer::uploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_.size();
}

std::optional<uint32_t> ReplyDemultiplexer::ownerOf(const platform::Received& received) const {
    if (uploads_.size() == 1) return uploads_.begin()->first;
    if (received.status != platform::ReceiveStatus::Ok) return std::nullopt;
    if (uploads_.count(received.from.address) != 0) return received.from.address;
    return std::nullopt;
}

platform::WaitResult ReplyDemultiplexer::readOne(uint32_t timeoutMicroseconds, std::unique_lock<std::mutex>& lock) {
    reading_ = true;
    lock.unlock();
    PortReply reply;
    std::vector<uint8_t> buffer(receiveBuffer_);
    reply.wait = source_.waitReadable(timeoutMicroseconds);
    if (reply.wait == platform::WaitResult::Ready) {
        reply.received = source_.receiveFrom(buffer);
        reply.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(reply.received.length, buffer.size())));
    }
    lock.lock();
    reading_ = false;
    const platform::WaitResult wait = reply.wait;
    if (wait == platform::WaitResult::Ready) {
        if (const std::optional<uint32_t> owner = ownerOf(reply.received)) {
            std::deque<PortReply>& mailbox = mailboxes_[*owner];
            if (mailbox.size() >= kMostRepliesKept) mailbox.pop_front();
            mailbox.push_back(std::move(reply));
        }
    }
    handedOn_.notify_all();
    return wait;
}

void ReplyDemultiplexer::discardPending(uint32_t camera) {
    std::unique_lock<std::mutex> lock(mutex_);
    // While another upload reads, it hands on what waits; otherwise we take it off the port ourselves.
    for (int taken = 0; !reading_ && taken < kMostDiscardedAtOnce; ++taken)
        if (readOne(0, lock) != platform::WaitResult::Ready) break;
    mailboxes_.erase(camera);
}

PortReply ReplyDemultiplexer::await(uint32_t camera, uint32_t timeoutMicroseconds) {
    const int64_t deadline = clock_() + timeoutMicroseconds;
    std::unique_lock<std::mutex> lock(mutex_);
    bool looked = false;
    for (;;) {
        const auto mailbox = mailboxes_.find(camera);
        if (mailbox != mailboxes_.end() && !mailbox->second.empty()) {
            PortReply reply = std::move(mailbox->second.front());
            mailbox->second.pop_front();
            return reply;
        }
        const int64_t now = clock_();
        // A wait of no time still looks once.
        if (now >= deadline && looked) return PortReply{};
        looked = true;
        const auto left = static_cast<uint32_t>(std::max<int64_t>(0, deadline - now));
        if (!reading_) {
            if (readOne(left, lock) == platform::WaitResult::Failed) {
                PortReply failed;
                failed.wait = platform::WaitResult::Failed;
                return failed;
            }
            continue;
        }
        // Another upload reads for us; it wakes us with each datagram it hands on and when it stops reading.
        handedOn_.wait_for(lock, std::chrono::microseconds(left));
    }
}

// ---------------------------------------------------------------------------------------------
// The program's ports

// The socket behind a shared port.
class SocketSource final : public DatagramSource {
public:
    explicit SocketSource(platform::UdpSocket& socket) : socket_(socket) {}
    platform::WaitResult waitReadable(uint32_t timeoutMicroseconds) override { return socket_.waitReadable(timeoutMicroseconds); }
    platform::Received receiveFrom(std::span<uint8_t> buffer) override { return socket_.receiveFrom(buffer); }

private:
    platform::UdpSocket& socket_;
};

struct ReplyPortLease::SharedPort {
    SharedPort(platform::UdpSocket bound, size_t receiveBuffer, ReplyDemultiplexer::Clock clock)
        : socket(std::move(bound)), source(socket), replies(source, receiveBuffer, std::move(clock)) {}
    platform::UdpSocket socket;
    SocketSource source;
    ReplyDemultiplexer replies;
};

namespace {

struct PortRegistry {
    std::mutex mutex;
    std::map<uint16_t, std::weak_ptr<ReplyPortLease::SharedPort>> ports;
};

PortRegistry& registry() {
    static PortRegistry instance;
    return instance;
}

}  // namespace

std::optional<ReplyPortLease> ReplyPortLease::take(uint16_t port, size_t receiveBuffer, uint32_t camera, int& failure) {
    PortRegistry& all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    std::shared_ptr<SharedPort> shared = all.ports[port].lock();
    if (!shared) {
        platform::UdpSocket socket = platform::UdpSocket::open();
        if (!socket.isValid()) {
            failure = -1;
            return std::nullopt;
        }
        // Any local address: the camera answers to whichever of ours it was reached from.
        if (!socket.bind(0, port)) {
            failure = -2;
            return std::nullopt;
        }
        socket.setBlocking(true);
        shared = std::make_shared<SharedPort>(std::move(socket), receiveBuffer, platform::monotonicMicroseconds);
        all.ports[port] = shared;
    }
    shared->replies.join(camera);
    return ReplyPortLease(std::move(shared), port, camera);
}

ReplyPortLease::ReplyPortLease(ReplyPortLease&& other) noexcept
    : port_(std::move(other.port_)), number_(other.number_), camera_(other.camera_) {}

void ReplyPortLease::discardPending() { port_->replies.discardPending(camera_); }

PortReply ReplyPortLease::await(uint32_t timeoutMicroseconds) { return port_->replies.await(camera_, timeoutMicroseconds); }

ReplyPortLease::~ReplyPortLease() {
    if (!port_) return;
    // Under the registry's lock: the last upload closes the socket before the next one can bind the port.
    std::lock_guard<std::mutex> lock(registry().mutex);
    port_->replies.leave(camera_);
    port_.reset();
}
