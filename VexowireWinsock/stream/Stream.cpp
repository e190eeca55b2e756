// A stream's set-up, its receive and delivery threads, the silence scan and the tear-down.
#include "VexowireWinsock/stream/Stream.h"

#include "VexowireWinsock/control/Camera.h"
#include "platform/ThreadPriority.h"
#include "platform/Time.h"

#include <array>

namespace {

// Datagrams taken per system call; each is handled on its own, in arrival order.
constexpr size_t kDatagramsPerReceive = 32;
// Where a timer runs the silence scan (Windows), it looks every millisecond.
constexpr uint32_t kTimerPeriodMicroseconds = 1000;
// How often a silent multicast stream makes sure it is still a member of its group.
constexpr int64_t kMembershipLookMicroseconds = 100000;

}  // namespace

namespace vexowire {

const char* describePath(ReceivePath path) {
    switch (path) {
        case ReceivePath::Ring: return "ring";
        case ReceivePath::RingNotAsked: return "socket:ring-not-asked";
        case ReceivePath::Coalescing: return "socket:offload-not-in-ring";
        case ReceivePath::NoRing: return "socket:no-ring-here";
        case ReceivePath::SocketKeepsCopies: return "socket:cannot-discard";
        case ReceivePath::CameraPieces: return "socket:camera-sent-pieces";
        case ReceivePath::NoSocket: return "none:no-socket";
    }
    return "?";
}

}  // namespace vexowire

int VexowireStream::BatchSource::receive(int64_t timeoutMicroseconds) {
    if (ringInUse_.load(std::memory_order_relaxed)) {
        if (!ring_.fragmented()) return ring_.receive(socket_, timeoutMicroseconds);
        // The camera sends packets larger than the network carries: they come in pieces the ring cannot put
        // together, so the socket takes the stream from here on (what came meanwhile is asked for again).
        // Closed here, between batches, so that no datagram of the ring is still being read.
        // A socket that did not ask for merged datagrams itself is given them one by one again first.
        if (socketOffloadForRing_) (void)socket_.setReceiveOffload(false);
        (void)socket_.keepReceived();
        // The socket's own count of what it turned away holds every datagram the ring carried: not lost.
        batch_.countDropsFromNow(socket_);
        closedRing_ = ring_.counts();
        ring_.close();
        ringInUse_.store(false);
        path_.store(vexowire::ReceivePath::CameraPieces);
    }
    return batch_.receive(socket_, timeoutMicroseconds);
}

std::span<const uint8_t> VexowireStream::BatchSource::datagram(size_t index) {
    // Longer than payload per packet + 8 bytes: not accepted (the batch hands it back empty).
    if (!ringInUse_.load(std::memory_order_relaxed)) {
        if (batch_.truncated(index)) oversized_.fetch_add(1, std::memory_order_relaxed);
        return batch_.datagram(index);
    }
    // A datagram merged by receive offload comes whole through the ring: as long as several, it is counted here.
    const std::span<const uint8_t> d = ring_.datagram(index);
    if (d.size() <= capacity_) return d;
    oversized_.fetch_add(1, std::memory_order_relaxed);
    return {};
}

int64_t VexowireStream::BatchSource::now() { return platform::monotonicMicroseconds(); }

void VexowireStream::BatchSource::pause(int64_t microseconds) {
    // The ring gathers a block's worth of datagrams itself.
    if (microseconds > 0 && !ringInUse_.load(std::memory_order_relaxed))
        platform::sleepMicroseconds(static_cast<uint32_t>(microseconds));
}

uint64_t VexowireStream::BatchSource::kernelDrops() const {
    return ringCounts().drops + batch_.kernelDrops();
}

VexowireStream::VexowireStream(const vexowire::StreamSettings& settings)
    : camera_(settings.camera),
      callback_(settings.callback),
      context_(settings.context),
      geometry_(settings.geometry),
      assembler_(settings.geometry, settings.bufferCount, settings.callback != nullptr, settings.camera != nullptr,
                 *this),
      statistics_(settings.geometry, platform::performanceFrequency()),
      batch_(kDatagramsPerReceive, settings.geometry.payloadPerPacket + vexowire::kGvspHeaderSize,
             settings.tuning.coalesce),
      silence_(platform::monotonicMicroseconds()),
      source_(socket_, batch_, ring_, settings.geometry.payloadPerPacket + vexowire::kGvspHeaderSize),
      loop_(source_, assembler_, stateLock_, silence_,
            vexowire::ReceivePolicy{platform::ReceiveTimer::loopKeepsTime(),
                                    platform::ReceiveTimer::loopKeepsTime() ? settings.tuning.gatherMicroseconds : 0,
                                    settings.tuning.gatherAfterBatch, 8}) {
    openSocket(settings);
    if (receiving_ && camera_ != nullptr && boundPort_) {
        // Opens the way for the stream through a firewall on the host: the camera sees traffic from the port.
        const std::array<uint8_t, 8> zeros{};
        (void)socket_.sendTo(zeros, platform::Endpoint{camera_->device.address, *boundPort_});
    }
    try {
        deliveryThread_ = std::thread([this] { deliveryLoop(); });
        receiveThread_ = std::thread([this] { receiveLoop(); });
        if (!timer_.start(kTimerPeriodMicroseconds, [this] { onTimerTick(); }))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    } catch (...) {
        closing_.store(true);
        socket_.shutdownReceive();
        channel_.close();
        if (deliveryThread_.joinable()) deliveryThread_.join();
        if (receiveThread_.joinable()) receiveThread_.join();
        throw;
    }
}

void VexowireStream::openSocket(const vexowire::StreamSettings& settings) {
    socket_ = platform::UdpSocket::open();
    if (!socket_.isValid()) return;
    // Enough buffer for a burst of 9000-byte packets while a callback holds reception up. What the system
    // grants is kept, and what it drops all the same is counted (receiveFigures).
    socketBufferBytes_ = socket_.growReceiveBuffer(settings.tuning.socketBufferBytes);
    coalescing_ = batch_.prepare(socket_);
    bool bound = false;
    // Receivers of one group on one host share its port: the search gives them all the same one, and a
    // port only counts as taken when a socket that does not share it holds it.
    if (settings.group != 0) (void)socket_.setReuseAddress(true);
    if (settings.group == 0) {
        bound = socket_.bind(0, 0);
    } else if (settings.requestedPort != 0) {
        bound = socket_.bind(0, settings.requestedPort);
    } else {
        for (uint16_t port : vexowire::multicastPortCandidates(settings.group))
            if ((bound = socket_.bind(0, port))) break;
    }
    if (!bound) return;
    receiving_ = true;
    source_.setPath(!settings.tuning.ring ? vexowire::ReceivePath::RingNotAsked
                    : coalescing_         ? vexowire::ReceivePath::Coalescing
                                          : vexowire::ReceivePath::NoRing);
    // The adapter that leads to the camera; without a camera, the system's choice and every adapter.
    const uint32_t adapterAddress = camera_ != nullptr ? platform::localAddressTowards(camera_->device.address) : 0;
    if (settings.group != 0) {
        // Joined where the camera is, so that its group comes in there and on no other adapter for us.
        if (!socket_.joinMulticastGroup(settings.group, adapterAddress)) return;
        group_ = settings.group;
        groupAdapter_ = adapterAddress;
        // The system's own join has announced the membership already, so a refused raw socket does not
        // make the stream fail.
        (void)sendMembership(settings.group, true);
    }
    const uint16_t port = socket_.localEndpoint().port;
    if (port != 0) boundPort_ = port;
    if (boundPort_ && settings.tuning.ring) openRing(settings, adapterAddress);
}

void VexowireStream::openRing(const vexowire::StreamSettings& settings, uint32_t adapterAddress) {
    // What the socket takes there: a unicast stream to any address of this host on the camera's adapter (the
    // camera may have been given any of them), a group's to the group; from any sender.
    platform::RingScope scope;
    scope.adapterAddress = adapterAddress;
    scope.group = settings.group;
    scope.source = camera_ != nullptr ? camera_->device.address : 0;
    // The socket's own offload setting lets the system merge our datagrams; the ring then cuts them apart by the
    // segment size it is told. A socket that asked for merged datagrams needs a ring that can cut them, or none.
    ring_ = platform::PacketRing::open(scope, *boundPort_, {}, coalescing_ || settings.tuning.ringOffload);
    if (!ring_.isOpen()) return;
    if (coalescing_ && !ring_.offloading()) {
        ring_.close();
        return;
    }
    const bool offloadForRing = !coalescing_ && ring_.offloading() && socket_.setReceiveOffload(true);
    // The socket stays bound, so that the camera gets no refusal, but must not keep a second copy of each. The
    // system counts what it turns away as UDP receive errors; it offers no way to keep a port bound without
    // either that or queueing the datagrams.
    if (!socket_.discardReceived()) {
        if (offloadForRing) (void)socket_.setReceiveOffload(false);
        ring_.close();
        source_.setPath(vexowire::ReceivePath::SocketKeepsCopies);
        return;
    }
    // What came before the filter is in the socket only; the silence scan asks for it again.
    (void)socket_.discardPending();
    source_.useRing(offloadForRing);
}

void VexowireStream::beginClosing() {
    // Closing first: a delivery that has taken its word but not yet the lock sees it under the lock and calls
    // nothing, so a caller that holds a lock of its own across closeStream, which its callback also takes,
    // cannot deadlock with a callback that would start now.
    closing_.store(true);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    timer_.stop();
}

VexowireStream::~VexowireStream() {
    beginClosing();
    // Linux does not end a blocked receive when the socket is closed: shut it down first.
    socket_.shutdownReceive();
    channel_.close();
    {
        std::lock_guard<std::mutex> guard(returnLock_);
    }
    returned_.notify_all();
    if (deliveryThread_.joinable()) deliveryThread_.join();
    if (receiveThread_.joinable()) receiveThread_.join();
    socket_.close();
}

vexowire::ReceiveFigures VexowireStream::receiveFigures() const {
    vexowire::ReceiveFigures f;
    f.datagrams = loop_.datagrams();
    f.wakeUps = loop_.wakeUps();
    f.kernelDrops = kernelDrops_.load(std::memory_order_relaxed);
    f.socketBufferBytes = socketBufferBytes_;
    f.coalescing = coalescing_;
    f.ring = source_.ringInUse();
    f.path = source_.path();
    f.oversized = source_.oversized() + strangerPieces_.load(std::memory_order_relaxed);
    f.foreign = foreign_.load(std::memory_order_relaxed);
    f.badChecksums = badChecksums_.load(std::memory_order_relaxed);
    f.adapterErrors = adapterErrors_.load(std::memory_order_relaxed);
    f.emptyWakeUps = emptyWakeUps_.load(std::memory_order_relaxed);
    f.merged = merged_.load(std::memory_order_relaxed);
    f.segments = segments_.load(std::memory_order_relaxed);
    f.groupRejoins = groupRejoins_.load(std::memory_order_relaxed);
    return f;
}

void VexowireStream::renewMembership(int64_t now) {
    // An adapter that goes away takes the socket's membership of the group with it, and one that comes back does
    // not bring it back: while the stream is silent we ask to join again now and then. The system refuses while
    // we are a member; a join it takes announces the membership itself.
    std::lock_guard<std::mutex> guard(membershipLock_);
    if (now - lastMembershipLook_ < kMembershipLookMicroseconds) return;
    lastMembershipLook_ = now;
    if (socket_.joinMulticastGroup(group_, groupAdapter_)) groupRejoins_.fetch_add(1, std::memory_order_relaxed);
}

bool VexowireStream::sendMembership(uint32_t group, bool join) {
    std::lock_guard<std::mutex> guard(membershipLock_);
    if (!membership_.isValid()) membership_ = platform::IgmpSocket::open();
    if (!membership_.isValid()) return false;
    std::array<uint8_t, vexowire::kIgmpMessageSize> message{};
    vexowire::encodeIgmpMessage(message, join, group);
    const bool sent = membership_.sendTo(message, group);
    if (!join) membership_.close();
    return sent;
}

void VexowireStream::restartLossCounting() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    statistics_.resetLossCounting();
}

void VexowireStream::signal(Vexowire_SIGNAL_RECORD& record) {
    if (closing_.load() || callback_ == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A close that began while we waited for the lock has the last word.
    if (!closing_.load()) callback_(&record, context_);
}

void VexowireStream::sendResend(std::span<const uint8_t> request) {
    // Through the camera's control socket, without its lock: an exchange in progress keeps its own
    // request id and acknowledge, and the camera answers a resend with stream packets only.
    (void)camera_->socket.sendTo(request, camera_->device);
}

void VexowireStream::post(int32_t word) { channel_.post(word); }

bool VexowireStream::waitReturned(vexowire::FrameBuffer& buffer) {
    std::unique_lock<std::mutex> guard(returnLock_);
    returned_.wait(guard, [&] { return !buffer.handedOut.load() || closing_.load(); });
    return !closing_.load();
}

void VexowireStream::receiveLoop() {
    platform::raiseCurrentThreadToTimeCritical();
    // A socket that could not be made or bound receives nothing; the thread ends and close still works.
    if (!receiving_) return;
    unsigned failures = 0;
    while (!closing_.load(std::memory_order_acquire)) {
        const vexowire::ReceiveOutcome outcome = loop_.step(closing_);
        // A wait that ended with nothing: the stream is silent.
        if (outcome == vexowire::ReceiveOutcome::Idle && group_ != 0)
            renewMembership(platform::monotonicMicroseconds());
        kernelDrops_.store(source_.kernelDrops(), std::memory_order_relaxed);
        const platform::RingCounts ring = source_.ringCounts();
        strangerPieces_.store(ring.strangerPieces, std::memory_order_relaxed);
        foreign_.store(ring.foreign, std::memory_order_relaxed);
        badChecksums_.store(ring.badChecksums, std::memory_order_relaxed);
        adapterErrors_.store(ring.adapterErrors, std::memory_order_relaxed);
        emptyWakeUps_.store(ring.emptyWakeUps, std::memory_order_relaxed);
        merged_.store(ring.merged, std::memory_order_relaxed);
        segments_.store(ring.segments, std::memory_order_relaxed);
        if (outcome != vexowire::ReceiveOutcome::Failed) {
            failures = 0;
            continue;
        }
        // A refused earlier send shows up as one failed receive; a lasting failure must not spin.
        if (++failures > 3 && !closing_.load()) platform::sleepMilliseconds(1);
    }
}

void VexowireStream::onTimerTick() {
    const int64_t now = platform::monotonicMicroseconds();
    if (!silence_.due(now)) return;
    if (group_ != 0) renewMembership(now);
    // Never wait for the receive thread: a scan it holds up comes 40 ms later.
    std::unique_lock<std::mutex> guard(stateLock_, std::try_to_lock);
    if (guard.owns_lock()) assembler_.resendScan();
}

void VexowireStream::deliveryLoop() {
    platform::raiseCurrentThreadToTimeCritical();
    for (;;) {
        const std::optional<int32_t> word = channel_.take();
        if (!word || closing_.load()) return;
        if (*word >= 0 && static_cast<uint32_t>(*word) < assembler_.bufferCount()) {
            deliverFrame(static_cast<uint32_t>(*word));
            continue;
        }
        switch (*word) {
            case vexowire::kWordStartOfTransfer: deliverSignal(Vexowire_SIGNAL_START_OF_TRANSFER); break;
            case vexowire::kWordFrameAbandoned: deliverSignal(Vexowire_SIGNAL_FRAME_ABANDONED); break;
            case vexowire::kWordTestPacket: deliverSignal(Vexowire_SIGNAL_TEST_PACKET); break;
            default: break;
        }
    }
}

void VexowireStream::deliverSignal(int32_t code) {
    Vexowire_SIGNAL_RECORD record{code, nullptr, 0, 0.0};
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Looked at again under the lock: a close may have begun while we waited for it.
    if (!closing_.load()) callback_(&record, context_);
}

void VexowireStream::deliverFrame(uint32_t index) {
    vexowire::FrameBuffer& buffer = assembler_.buffer(index);
    Vexowire_FRAME_RECORD frame{};
    vexowire::describeFrame(buffer.handed, buffer.data, geometry_.bufferSize, frame);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Looked at again under the lock: a close may have begun while we waited for it.
        if (!closing_.load()) {
            statistics_.update(buffer.handed, platform::performanceCounter(), frame);
            Vexowire_SIGNAL_RECORD record{Vexowire_SIGNAL_FRAME_COMPLETED, &frame,
                                          static_cast<int32_t>(sizeof frame), 0.0};
            callback_(&record, context_);
        }
    }
    {
        std::lock_guard<std::mutex> guard(returnLock_);
        buffer.handedOut.store(false);
    }
    returned_.notify_all();
}
