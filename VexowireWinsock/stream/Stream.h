// The stream handle behind the opaque VexowireStream pointer: socket, threads, timer and the assembler.
#pragma once

#include "VexowireWinsock/stream/FrameAssembler.h"
#include "VexowireWinsock/stream/ReceiveLoop.h"
#include "VexowireWinsock/stream/StreamStatistics.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "VexowireWinsock/stream/WordChannel.h"
#include "platform/DatagramBatch.h"
#include "platform/PacketRing.h"
#include "platform/RawSocket.h"
#include "platform/ReceiveTimer.h"
#include "platform/Socket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace vexowire {

// How the receive thread takes datagrams; the defaults are what paid in the stream benchmark.
struct ReceiveTuning {
    // Ask the kernel for runs of datagrams merged by the adapter (receive offload) on the socket path as well,
    // split again here by the segment size the kernel reports. Off: the socket path gained nothing measurable.
    bool coalesce = false;
    // Let the adapter merge the stream's datagrams where the packet ring is told each merged packet's segment
    // size and cuts it apart (Linux with the offload header): the kernel then captures and delivers one packet
    // per run instead of one per datagram. Where the ring cannot, it takes the datagrams one by one as before.
    bool ringOffload = true;
    // Pause after a short batch so that the next wake-up finds more (where the receive loop keeps time): three
    // to five times the datagrams per wake-up at 1 GbE line rate in the stream benchmark.
    int64_t gatherMicroseconds = 200;
    // The least batch that pauses. A batch of one says the datagrams come further apart than a wake-up, where a
    // pause adds a wake-up of its own (9000-byte packets at 1 GbE line rate).
    int gatherAfterBatch = 2;
    // Socket buffer asked for, past the system's limit where the process may.
    int socketBufferBytes = 8 << 20;
    // Take the datagrams from a packet ring where the process may open one: no copy and no system call per
    // datagram, a wake-up per block.
    bool ring = true;
};

// Why the stream is taken the way it is.
enum class ReceivePath {
    Ring,               // the packet ring carries it
    RingNotAsked,       // the socket: the tuning asked for no ring
    Coalescing,         // the socket: receive offload was asked for, and the ring here cannot cut merged packets
    NoRing,             // the socket: no ring here (Windows), or the process may not capture packets
    SocketKeepsCopies,  // the socket: it could not be told to discard what the ring takes
    CameraPieces,       // the socket since the camera sent datagrams larger than the network carries
    NoSocket,           // nothing: the socket could not be made or bound
};

// One word for the path and its reason ("socket:camera-sent-pieces"), for the benchmark's figures (the library
// itself prints nothing).
const char* describePath(ReceivePath path);

// What the receiver counted, for the benchmark and the tests (not part of the C interface).
struct ReceiveFigures {
    uint64_t datagrams = 0;    // accepted into the assembler
    uint64_t wakeUps = 0;      // receives that brought at least one datagram
    uint64_t kernelDrops = 0;  // datagrams the system dropped for a full socket buffer or ring
    int socketBufferBytes = -1;  // as the system reports it (Linux reports twice the bytes asked for)
    bool coalescing = false;
    bool ring = false;  // the packet ring carries the stream (false again once it fell back to the socket)
    ReceivePath path = ReceivePath::NoSocket;
    // Datagrams not taken: longer than the stream's packets (merged ones included) or pieces of such datagrams
    // from others than the camera; to our port but for another host (routed through this one); with a UDP
    // checksum that did not hold.
    uint64_t oversized = 0;
    uint64_t foreign = 0;
    uint64_t badChecksums = 0;
    // The ring's adapter reported errors (link down, removed) this often; waits that ended with nothing to take.
    uint64_t adapterErrors = 0;
    uint64_t emptyWakeUps = 0;
    // Packets the system merged from several datagrams (receive offload) that the ring cut apart, and the
    // datagrams they held.
    uint64_t merged = 0;
    uint64_t segments = 0;
    // The system had dropped the stream's group (its adapter went away and came back) and it was joined again.
    uint64_t groupRejoins = 0;
};

struct StreamSettings {
    VexowireCamera* camera = nullptr;
    uint32_t group = 0;          // multicast group (host byte order); 0 for a unicast stream
    uint16_t requestedPort = 0;  // multicast: the caller's port, 0 to search one
    StreamGeometry geometry;
    int32_t bufferCount = 0;
    Vexowire_SignalCallback callback = nullptr;
    void* context = nullptr;
    ReceiveTuning tuning;
};

}  // namespace vexowire

struct VexowireStream final : vexowire::AssemblerLink {
    // Sets the stream up and starts its threads and timer (throws std::bad_alloc or std::system_error).
    // The bound port, when the socket could be made, bound and joined to its group.
    explicit VexowireStream(const vexowire::StreamSettings& settings);
    // The tear-down: timer and closing flag under the lock, then wake and wait for both threads.
    ~VexowireStream() override;

    std::optional<uint16_t> boundPort() const { return boundPort_; }
    uint32_t bufferCount() { return assembler_.bufferCount(); }
    uint8_t* bufferData(uint32_t index) { return assembler_.buffer(index).data; }

    // The first step of the tear-down: the stream counts as closing, then the lock is taken (a callback in
    // progress ends first) and the timer stops, so that no callback starts once this has begun.
    void beginClosing();

    bool closingBegun() const { return closing_.load(); }
    vexowire::ReceiveFigures receiveFigures() const;
    // Words for the delivery thread not yet taken by it (for tests).
    size_t pendingDeliveries() const { return channel_.pending(); }

    // One IGMP membership message; false when it could not be sent. A leave closes the membership socket.
    bool sendMembership(uint32_t group, bool join);
    void restartLossCounting();
    // Calls the callback with the record on the calling thread under the lock, unless closing.
    void signal(Vexowire_SIGNAL_RECORD& record);

    // AssemblerLink, used by the receive thread with the state lock held.
    void sendResend(std::span<const uint8_t> request) override;
    void post(int32_t word) override;
    bool waitReturned(vexowire::FrameBuffer& buffer) override;

private:
    void openSocket(const vexowire::StreamSettings& settings);
    void openRing(const vexowire::StreamSettings& settings, uint32_t adapterAddress);
    void receiveLoop();
    void deliveryLoop();
    void deliverFrame(uint32_t index);
    void deliverSignal(int32_t code);
    void onTimerTick();
    void renewMembership(int64_t now);

    // The receive loop's view of the ring, or of the socket and the batch. The receive thread alone switches
    // from the ring to the socket; others read ringInUse.
    class BatchSource final : public vexowire::ReceiveSource {
    public:
        BatchSource(platform::UdpSocket& socket, platform::DatagramBatch& batch, platform::PacketRing& ring,
                    size_t capacity)
            : socket_(socket), batch_(batch), ring_(ring), capacity_(capacity) {}
        int receive(int64_t timeoutMicroseconds) override;
        std::span<const uint8_t> datagram(size_t index) override;
        int64_t now() override;
        void pause(int64_t microseconds) override;

        // Called once the ring is open and the socket discards what comes to it.
        // socketOffload: the socket's receive offload was turned on for the ring alone, and goes off when the
        // socket takes the stream over.
        void useRing(bool socketOffload) {
            socketOffloadForRing_ = socketOffload;
            ringInUse_.store(true);
            path_.store(vexowire::ReceivePath::Ring);
        }
        bool ringInUse() const { return ringInUse_.load(std::memory_order_relaxed); }
        void setPath(vexowire::ReceivePath path) { path_.store(path); }
        vexowire::ReceivePath path() const { return path_.load(); }
        uint64_t kernelDrops() const;
        uint64_t oversized() const { return oversized_.load(std::memory_order_relaxed); }
        // The receive thread's view: what the ring counted, that of a ring closed since included.
        platform::RingCounts ringCounts() const { return ringInUse() ? ring_.counts() : closedRing_; }

    private:
        platform::UdpSocket& socket_;
        platform::DatagramBatch& batch_;
        platform::PacketRing& ring_;
        const size_t capacity_;  // longest datagram accepted
        std::atomic<bool> ringInUse_{false};
        std::atomic<vexowire::ReceivePath> path_{vexowire::ReceivePath::NoSocket};
        std::atomic<uint64_t> oversized_{0};
        platform::RingCounts closedRing_;  // counted by a ring that was closed since
        bool socketOffloadForRing_ = false;
    };

    VexowireCamera* const camera_;
    const Vexowire_SignalCallback callback_;
    void* const context_;
    vexowire::StreamGeometry geometry_;
    vexowire::FrameAssembler assembler_;
    vexowire::StreamStatistics statistics_;
    platform::DatagramBatch batch_;
    platform::UdpSocket socket_;
    platform::PacketRing ring_;
    std::optional<uint16_t> boundPort_;
    bool receiving_ = false;  // the socket is there and bound
    int socketBufferBytes_ = -1;
    bool coalescing_ = false;
    // Copied from the receive thread's counts after each of its steps, for receiveFigures.
    std::atomic<uint64_t> kernelDrops_{0}, strangerPieces_{0}, foreign_{0}, badChecksums_{0}, adapterErrors_{0},
        emptyWakeUps_{0}, merged_{0}, segments_{0};

    std::mutex membershipLock_;
    platform::IgmpSocket membership_;
    uint32_t group_ = 0;            // multicast: the group and the address of the adapter it was joined on
    uint32_t groupAdapter_ = 0;
    int64_t lastMembershipLook_ = 0;  // under membershipLock_
    std::atomic<uint64_t> groupRejoins_{0};

    // Guards the assembler's state between the receive thread and the silence scan.
    std::mutex stateLock_;
    // Held around every call of the callback, and by tear-down; the callback may call the signalling exports.
    std::recursive_mutex lock_;
    // The delivery thread gives buffers back here.
    std::mutex returnLock_;
    std::condition_variable returned_;
    std::atomic<bool> closing_{false};
    vexowire::WordChannel channel_;

    vexowire::SilenceWatch silence_;
    BatchSource source_;
    vexowire::ReceiveLoop loop_;
    platform::ReceiveTimer timer_;
    std::thread deliveryThread_;
    std::thread receiveThread_;
};
