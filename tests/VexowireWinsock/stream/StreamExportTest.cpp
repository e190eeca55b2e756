// The stream exports on loopback with their real threads: frames and records, resend requests through the
// camera's socket, buffer access, loss counting, signalling, argument errors and tear-down.
#include "TestConstants.h"
#include "VexowireWinsock/VexowireWinsock.h"

#include "GvspPackets.h"
#include "VexowireWinsock/stream/Stream.h"
#include "platform/DatagramBatch.h"
#include "platform/PacketRing.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace stream_testing;
using namespace std::chrono_literals;

namespace {

using testnet::kLoopback;
constexpr int32_t kBufferSize = 10000;
constexpr int32_t kPacketSize = 1500;
constexpr uint32_t kPayload = 1464;
constexpr auto kPatience = 5s;  // only ever waited out when a test fails

struct Signal {
    int32_t code = 0;
    int32_t dataLength = 0;
    double value = 0;
    bool hasData = false;
    Vexowire_FRAME_RECORD frame{};
    Bytes image;
    std::vector<uint32_t> words;
};

// Collects every signal of a stream; test packets (the stream's own greeting on loopback) are left out.
class Signals {
public:
    static void callback(Vexowire_SIGNAL_RECORD* record, void* context) {
        static_cast<Signals*>(context)->add(*record);
    }
    void add(const Vexowire_SIGNAL_RECORD& r) {
        Signal s;
        s.code = r.signalCode;
        s.dataLength = r.dataLength;
        s.value = r.value;
        s.hasData = r.data != nullptr;
        if (r.signalCode == Vexowire_SIGNAL_FRAME_COMPLETED && r.data != nullptr) {
            std::memcpy(&s.frame, r.data, sizeof s.frame);
            const auto* bytes = static_cast<const uint8_t*>(s.frame.data);
            s.image.assign(bytes, bytes + s.frame.bufferSize);
        }
        if (r.signalCode == Vexowire_SIGNAL_MULTICAST_MESSAGE && r.data != nullptr) {
            s.words.resize(4);
            std::memcpy(s.words.data(), r.data, 16);
        }
        if (onSignal) onSignal(s);
        std::lock_guard<std::mutex> guard(mutex_);
        if (s.code != Vexowire_SIGNAL_TEST_PACKET || keepTestPackets) all_.push_back(std::move(s));
        changed_.notify_all();
    }
    // Waits until count signals have come; false when they did not.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return all_.size() >= count; });
    }
    std::vector<Signal> all() {
        std::lock_guard<std::mutex> guard(mutex_);
        return all_;
    }
    std::vector<int32_t> codes() {
        std::vector<int32_t> c;
        for (const Signal& s : all()) c.push_back(s.code);
        return c;
    }

    std::function<void(const Signal&)> onSignal;
    bool keepTestPackets = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Signal> all_;
};

Bytes expectedImage(uint16_t block) {
    Bytes image(kBufferSize);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = imageByte(block, i);
    return image;
}

class StreamExports : public ::testing::Test {
protected:
    void SetUp() override { sender = platform::UdpSocket::open(); }
    void TearDown() override {
        if (stream != nullptr) closeStream(stream);
        if (camera != nullptr) closeCamera(camera);
    }
    void open(int32_t bufferCount = 3, int32_t packetSize = kPacketSize) {
        uint32_t address = 0xFFFFFFFF;
        ASSERT_EQ(addStream(camera, &stream, &address, &port, kBufferSize, bufferCount, packetSize, 0,
                            &Signals::callback, &signals),
                  Vexowire_OK);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(address, 0u);
        ASSERT_NE(port, 0);
    }
    void send(const Bytes& datagram) { ASSERT_GT(sender.sendTo(datagram, {kLoopback, port}), 0); }
    void sendFrame(uint16_t block, std::initializer_list<uint32_t> skip = {}, uint32_t payload = kPayload) {
        const std::vector<Bytes> packets = framePackets(block, kBufferSize, payload, 0xABCD0000 + block);
        for (uint32_t id = 0; id < packets.size(); ++id)
            if (std::find(skip.begin(), skip.end(), id) == skip.end()) send(packets[id]);
    }

    platform::UdpSocket sender;
    Signals signals;
    VexowireCamera* camera = nullptr;
    VexowireStream* stream = nullptr;
    uint16_t port = 0;
};

TEST_F(StreamExports, FramesAreDeliveredInOrderWithTheirRecords) {
    open();
    // Longer than payload per packet + 8: not accepted, so the frame waits for the real packet.
    send(gvsp(1, kData, 1, Bytes(kPayload + 1, 0xEE)));
    sendFrame(1);
    sendFrame(2);
    ASSERT_TRUE(signals.waitFor(4));
    const std::vector<Signal> all = signals.all();
    EXPECT_EQ(signals.codes(), (std::vector<int32_t>{Vexowire_SIGNAL_START_OF_TRANSFER, Vexowire_SIGNAL_FRAME_COMPLETED,
                                                     Vexowire_SIGNAL_START_OF_TRANSFER, Vexowire_SIGNAL_FRAME_COMPLETED}));
    for (int i = 0; i < 2; ++i) {
        const Signal& s = all[1 + 2 * i];
        const uint16_t block = static_cast<uint16_t>(1 + i);
        SCOPED_TRACE(block);
        EXPECT_EQ(s.dataLength, static_cast<int32_t>(sizeof(Vexowire_FRAME_RECORD)));
        EXPECT_EQ(s.frame.blockId, block);
        EXPECT_EQ(s.frame.bufferSize, static_cast<uint32_t>(kBufferSize));
        EXPECT_EQ(s.frame.packetsReceived, 9u);
        EXPECT_EQ(s.frame.packetsRequested, 0u);
        EXPECT_EQ(s.frame.framesDelivered, block);
        EXPECT_EQ(s.frame.framesLost, 0u);
        EXPECT_EQ(s.frame.statusWord, 1u);
        EXPECT_EQ(s.frame.timestamp, 0xABCD0000u + block);
        EXPECT_EQ(s.image, expectedImage(block));
        void* data = nullptr;
        EXPECT_EQ(getBufferData(stream, block, &data), Vexowire_OK);
        EXPECT_EQ(data, s.frame.data);
    }
    EXPECT_EQ(all[0].dataLength, 0);
    EXPECT_FALSE(all[0].hasData);
}

TEST_F(StreamExports, MissingPacketsAreAskedForThroughTheCameraSocketAndComplete) {
    platform::UdpSocket cameraSocket = platform::UdpSocket::open();
    ASSERT_TRUE(cameraSocket.bind(kLoopback, 0));
    ASSERT_TRUE(cameraSocket.setReceiveTimeout(5000));
    ASSERT_EQ(openCamera(&camera, kLoopback, cameraSocket.localEndpoint().port), Vexowire_OK);
    open();
    sendFrame(7, {3, 4, 5});
    Bytes request(64);
    const platform::Received r = cameraSocket.receiveFrom(request);
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    request.resize(r.length);
    EXPECT_EQ(request, (Bytes{0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0, 0, 0, 3,
                              0, 0, 0, 5}));
    const std::vector<Bytes> packets = framePackets(7, kBufferSize, kPayload);
    for (uint32_t id : {3, 4, 5}) send(packets[id]);
    ASSERT_TRUE(signals.waitFor(2));
    const Signal frame = signals.all()[1];
    ASSERT_EQ(frame.code, Vexowire_SIGNAL_FRAME_COMPLETED);
    EXPECT_EQ(frame.frame.packetsRequested, 2u);  // 3 asked for, reported less 1
    EXPECT_EQ(frame.image, expectedImage(7));
}

TEST_F(StreamExports, IncompleteFrameIsAbandonedWhenItsBufferIsNeededAndHoldsNoOneBack) {
    open(3);
    sendFrame(1, {4});  // never completes: no camera to ask
    for (uint16_t block = 2; block <= 4; ++block) sendFrame(block);
    ASSERT_TRUE(signals.waitFor(8));
    constexpr int32_t kStart = Vexowire_SIGNAL_START_OF_TRANSFER, kDone = Vexowire_SIGNAL_FRAME_COMPLETED;
    EXPECT_EQ(signals.codes(), (std::vector<int32_t>{kStart, kStart, kStart, Vexowire_SIGNAL_FRAME_ABANDONED, kStart,
                                                     kDone, kDone, kDone}));
    const std::vector<Signal> all = signals.all();
    EXPECT_EQ(all[3].dataLength, 0);
    EXPECT_FALSE(all[3].hasData);
    EXPECT_EQ(all[5].frame.blockId, 2u);
    EXPECT_EQ(all[6].frame.blockId, 3u);
    EXPECT_EQ(all[7].frame.blockId, 4u);
    EXPECT_EQ(all[7].image, expectedImage(4));
}

TEST_F(StreamExports, LossCountingRestartsOnlyWhenDisabled) {
    open();
    sendFrame(1);
    sendFrame(3);
    ASSERT_TRUE(signals.waitFor(4));
    EXPECT_EQ(signals.all()[3].frame.framesLost, 1u);
    EXPECT_EQ(enableStream(stream, 1), Vexowire_OK);
    sendFrame(5);
    ASSERT_TRUE(signals.waitFor(6));
    EXPECT_EQ(signals.all()[5].frame.framesLost, 2u);
    EXPECT_EQ(enableStream(stream, 0), Vexowire_OK);
    sendFrame(9);
    ASSERT_TRUE(signals.waitFor(8));
    EXPECT_EQ(signals.all()[7].frame.framesLost, 0u);
    EXPECT_EQ(signals.all()[7].frame.framesDelivered, 4u);
    EXPECT_EQ(enableStream(nullptr, 0), Vexowire_OK);
}

TEST_F(StreamExports, BufferDataOnlyForValidIndexes) {
    open(1);  // gives 3 buffers
    std::vector<void*> seen;
    for (int32_t index : {0, 1, 2}) {
        void* data = nullptr;
        EXPECT_EQ(getBufferData(stream, index, &data), Vexowire_OK);
        EXPECT_NE(data, nullptr);
        seen.push_back(data);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    for (int32_t index : {-1, -4, 3, 1000}) {
        void* data = &seen;
        EXPECT_EQ(getBufferData(stream, index, &data), Vexowire_ERROR_BUFFER_INDEX) << index;
        EXPECT_EQ(data, nullptr);
    }
    void* data = &seen;
    EXPECT_EQ(getBufferData(nullptr, 0, &data), Vexowire_ERROR_BUFFER_INDEX);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(getBufferData(stream, 0, nullptr), Vexowire_OK);
}

TEST_F(StreamExports, SignalsReachTheCallbackExactlyOnce) {
    open();
    EXPECT_EQ(signalCameraMessage(stream, 5, 2.5), Vexowire_OK);
    EXPECT_EQ(signalMulticastMessage(stream, 1, 2, 3, 4), Vexowire_OK);
    EXPECT_EQ(signalCameraConnectionLost(stream), Vexowire_OK);
    ASSERT_TRUE(signals.waitFor(3));
    const std::vector<Signal> all = signals.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].code, 5);
    EXPECT_EQ(all[0].value, 2.5);
    EXPECT_EQ(all[0].dataLength, 0);
    EXPECT_FALSE(all[0].hasData);
    EXPECT_EQ(all[1].code, Vexowire_SIGNAL_MULTICAST_MESSAGE);
    EXPECT_EQ(all[1].dataLength, 16);
    EXPECT_EQ(all[1].words, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(all[2].code, Vexowire_SIGNAL_CAMERA_CONNECTION_LOST);
    EXPECT_FALSE(all[2].hasData);
    for (Vexowire_RETURN r : {signalCameraMessage(nullptr, 5, 1.0), signalMulticastMessage(nullptr, 1, 2, 3, 4),
                              signalCameraConnectionLost(nullptr)})
        EXPECT_EQ(r, Vexowire_OK);
}

TEST_F(StreamExports, NoSignalOnceClosingHasBegun) {
    open();
    stream->beginClosing();
    signalCameraMessage(stream, 5, 2.5);
    signalMulticastMessage(stream, 1, 2, 3, 4);
    signalCameraConnectionLost(stream);
    EXPECT_TRUE(signals.all().empty());
}

TEST_F(StreamExports, CallbackMaySignalFromInsideItself) {
    // Set before the stream's threads start, the stream handed over through an atomic: from a packet ring the
    // datagrams reach the stream's threads through shared memory, which a thread checker does not see as an
    // order between this thread's writes and the callback.
    std::atomic<VexowireStream*> self{nullptr};
    signals.onSignal = [&self](const Signal& s) {
        if (s.code == Vexowire_SIGNAL_FRAME_COMPLETED) signalCameraMessage(self.load(), 42, 1.0);
    };
    open();
    self.store(stream);
    sendFrame(1);
    ASSERT_TRUE(signals.waitFor(3));
    EXPECT_EQ(signals.codes(), (std::vector<int32_t>{Vexowire_SIGNAL_START_OF_TRANSFER, 42,
                                                     Vexowire_SIGNAL_FRAME_COMPLETED}));
}

TEST_F(StreamExports, TestPacketIsSignalled) {
    signals.keepTestPackets = true;
    open();
    send(gvsp(0, kData, 1, Bytes(16, 0)));
    ASSERT_TRUE(signals.waitFor(1));
    EXPECT_EQ(signals.codes(), (std::vector<int32_t>{Vexowire_SIGNAL_TEST_PACKET}));
}

TEST_F(StreamExports, ClosingWhileTheReceiverWaitsForAHandedOutBufferReturns) {
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    signals.onSignal = [&](const Signal& s) {
        if (s.code == Vexowire_SIGNAL_FRAME_COMPLETED) std::lock_guard<std::mutex> wait(gate);
    };
    open();
    for (uint16_t block = 1; block <= 5; ++block) sendFrame(block);
    ASSERT_TRUE(signals.waitFor(1));
    std::thread closer([&] {
        closeStream(stream);
        stream = nullptr;
    });
    held.unlock();  // the first callback ends; close then wins the lock and the rest is never delivered
    closer.join();
    EXPECT_EQ(stream, nullptr);
}

// Waits, without a time of its own, until the condition holds; gives up after kPatience (a failed test).
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(StreamExports, NoCallbackStartsOnceCloseHasBegunSoACallerLockHeldAcrossCloseCannotDeadlock) {
    // The caller holds its own lock across closeStream, and its callback takes the same lock.
    std::mutex callerLock;
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    signals.onSignal = [&](const Signal& s) {
        if (s.code == 42) {
            inside.set_value();
            released.wait();
        } else {
            std::lock_guard<std::mutex> guard(callerLock);
        }
    };
    open();
    // A signal of the caller's holds the stream's lock while a frame comes in: the delivery thread takes the
    // frame's start-of-transfer word and must then wait for the lock, with the frame's word still queued.
    std::thread signaller([&] { signalCameraMessage(stream, 42, 0.0); });
    inside.get_future().wait();
    sendFrame(1);
    ASSERT_TRUE(eventually([&] { return stream->receiveFigures().datagrams >= 9 && stream->pendingDeliveries() == 1; }));
    // Close begins (the caller's lock held) while the delivery thread waits for the stream's lock.
    std::promise<void> closed;
    std::thread closer([&, s = stream] {
        std::lock_guard<std::mutex> guard(callerLock);
        closeStream(s);
        closed.set_value();
    });
    ASSERT_TRUE(eventually([&] { return stream->closingBegun(); }));
    stream = nullptr;
    release.set_value();
    if (closed.get_future().wait_for(kPatience) != std::future_status::ready) {
        // A deadlock: nothing can end the threads, so the test program ends here.
        std::fprintf(stderr, "closeStream deadlocked with a callback that started after close began\n");
        std::_Exit(1);
    }
    closer.join();
    signaller.join();
    EXPECT_EQ(signals.codes(), (std::vector<int32_t>{42}));
}

TEST_F(StreamExports, DatagramsTheSystemDropsForAFullSocketBufferAreCounted) {
    if (!platform::DatagramBatch::countsDrops()) GTEST_SKIP() << "this system does not say what it drops";
    // The first frame's callback holds reception up until released: the receive thread waits for its buffer
    // and the socket buffer (or the packet ring) overflows.
    std::promise<void> release;
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> holding = entered->get_future();
    // The callback keeps a future of its own: it may still run after this body's locals are gone, until the
    // fixture closes the stream.
    signals.onSignal = [released = release.get_future().share(), entered](const Signal& s) {
        if (s.code != Vexowire_SIGNAL_FRAME_COMPLETED || s.frame.blockId != 1) return;
        entered->set_value();
        released.wait();
    };
    open(3);
    ASSERT_GT(stream->receiveFigures().socketBufferBytes, 0);
    // The hold is in place before the flood starts, so that a first frame still on its way cannot let the
    // flood through.
    sendFrame(1);
    ASSERT_EQ(holding.wait_for(kPatience), std::future_status::ready) << "the first frame was never delivered";
    uint64_t sent = 9;
    // More than any buffer of ours takes: the ring holds 32 MiB when its blocks are full (about 21 000 of these
    // datagrams), the socket 16 MiB.
    for (uint16_t block = 2; block <= 4500; ++block) {
        sendFrame(block);
        sent += 9;
    }
    release.set_value();
    // The system tells its drop count with the next datagram it keeps: test packets follow until one is kept.
    // One every 10 ms: a count of tries would send none on a loaded machine, where a yield can take a time slice.
    const Bytes marker = gvsp(0, kData, 1, Bytes(16, 0));
    auto nextMarker = std::chrono::steady_clock::now() + 10ms;
    // Every datagram was either taken or dropped by the system, and the drops are counted.
    ASSERT_TRUE(eventually([&] {
        const vexowire::ReceiveFigures f = stream->receiveFigures();
        if (f.datagrams + f.kernelDrops == sent) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextMarker && sender.sendTo(marker, {kLoopback, port}) > 0) {
            ++sent;
            nextMarker = now + 10ms;
        }
        return false;
    })) << stream->receiveFigures().datagrams << " taken, " << stream->receiveFigures().kernelDrops << " dropped of "
        << sent;
    EXPECT_GT(stream->receiveFigures().kernelDrops, 0u);
}

TEST_F(StreamExports, ThePacketRingCarriesTheStreamWhereTheProcessMayOpenOne) {
    open();
    // Run once as root and once without the right to capture packets (the same program, registered twice).
    const bool mayOpen = platform::PacketRing::open({}, static_cast<uint16_t>(port + 1)).isOpen();
    EXPECT_EQ(stream->receiveFigures().ring, mayOpen);
    sendFrame(1);
    ASSERT_TRUE(signals.waitFor(2));
    EXPECT_EQ(signals.codes(),
              (std::vector<int32_t>{Vexowire_SIGNAL_START_OF_TRANSFER, Vexowire_SIGNAL_FRAME_COMPLETED}));
    EXPECT_EQ(signals.all()[1].image, expectedImage(1));
    EXPECT_EQ(stream->receiveFigures().datagrams, 9u);
}

// Loopback's MTU lowered while a test runs, so that larger packets travel in pieces as jumbo packets do on a
// link of 1500 bytes; only in a private network, whose loopback is the test's own.
class SmallLoopbackMtu {
public:
    SmallLoopbackMtu() {
        ok_ = std::getenv("VEXO_PRIVATE_NETWORK") != nullptr && std::system("ip link set dev lo mtu 1500") == 0;
    }
    ~SmallLoopbackMtu() {
        if (ok_) (void)std::system("ip link set dev lo mtu 65536");
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST_F(StreamExports, PacketsLargerThanTheNetworkCarriesStillMakeFrames) {
    const SmallLoopbackMtu mtu;
    if (!mtu.ok()) GTEST_SKIP() << "loopback's MTU can be changed only in a private network";
    constexpr int32_t kJumbo = 4000;
    constexpr uint32_t kJumboPayload = kJumbo - 36;
    open(3, kJumbo);
    // The ring sees the first frame's packets in pieces and hands the stream to the socket; what the first
    // frame lost meanwhile no camera resends here, so it is abandoned when the fourth needs its buffer, and the
    // frames after it must come whole.
    sendFrame(1, {}, kJumboPayload);
    ASSERT_TRUE(eventually([&] { return !stream->receiveFigures().ring; }));
    for (uint16_t block = 2; block <= 4; ++block) sendFrame(block, {}, kJumboPayload);
    auto completed = [&](uint16_t block) {
        for (const Signal& s : signals.all())
            if (s.code == Vexowire_SIGNAL_FRAME_COMPLETED && s.frame.blockId == block) return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] { return completed(2) && completed(3) && completed(4); }))
        << stream->receiveFigures().datagrams << " datagrams, codes " << ::testing::PrintToString(signals.codes());
    for (const Signal& s : signals.all()) {
        if (s.code == Vexowire_SIGNAL_FRAME_COMPLETED) {
            EXPECT_EQ(s.image, expectedImage(static_cast<uint16_t>(s.frame.blockId)));
        }
    }
}

TEST_F(StreamExports, OnlyTheCamerasPiecesMoveTheStreamToTheSocketAndItsDropCountStartsThere) {
    const SmallLoopbackMtu mtu;
    if (!mtu.ok()) GTEST_SKIP() << "loopback's MTU can be changed only in a private network";
    ASSERT_EQ(openCamera(&camera, kLoopback, 3956), Vexowire_OK);
    open();
    if (!stream->receiveFigures().ring) GTEST_SKIP() << "this process may not open a packet ring";
    // Another sender (127.0.0.2) sends datagrams larger than the network carries: counted, and the ring stays.
    platform::UdpSocket stranger = platform::UdpSocket::open();
    ASSERT_TRUE(stranger.bind(0x7F000002, 0));
    for (int i = 0; i < 3; ++i) ASSERT_GT(stranger.sendTo(Bytes(3000, 0x55), {kLoopback, port}), 0);
    sendFrame(1);
    ASSERT_TRUE(signals.waitFor(2));
    vexowire::ReceiveFigures f = stream->receiveFigures();
    EXPECT_TRUE(f.ring);
    EXPECT_EQ(f.path, vexowire::ReceivePath::Ring);
    EXPECT_EQ(f.oversized, 3u);
    EXPECT_EQ(f.datagrams, 10u);  // the frame and the greeting the stream sends the camera, here itself
    // The camera's own: the socket takes the stream from here on, and what the ring carried until then does not
    // show as dropped by the socket.
    send(Bytes(3000, 0x66));
    ASSERT_TRUE(eventually([&] { return !stream->receiveFigures().ring; }));
    sendFrame(2);
    ASSERT_TRUE(signals.waitFor(4));
    EXPECT_EQ(signals.all()[3].image, expectedImage(2));
    f = stream->receiveFigures();
    EXPECT_EQ(f.path, vexowire::ReceivePath::CameraPieces);
    EXPECT_EQ(f.kernelDrops, 0u);
    EXPECT_EQ(f.datagrams, 19u);
}

struct ArgumentCase {
    const char* name;
    bool withHandle;
    int32_t bufferSize, packetSize;
};

TEST(StreamArguments, SizesNoStreamCanHaveAreRefused) {
    const ArgumentCase cases[] = {
        {"no place for the handle", false, 10000, 1500}, {"packet size 36", true, 10000, 36},
        {"packet size 0", true, 10000, 0},               {"buffer size 0", true, 0, 1500},
        {"negative buffer size", true, -1, 1500},        {"packet size above 65535", true, 10000, 70000},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        VexowireStream* stream = reinterpret_cast<VexowireStream*>(0x1);
        uint16_t port = 7;
        EXPECT_EQ(addStream(nullptr, c.withHandle ? &stream : nullptr, nullptr, &port, c.bufferSize, 3, c.packetSize,
                            0, nullptr, nullptr),
                  Vexowire_ERROR_STREAM_ARGUMENT);
        EXPECT_EQ(stream, reinterpret_cast<VexowireStream*>(0x1));
        EXPECT_EQ(port, 7);
    }
    EXPECT_EQ(closeStream(nullptr), Vexowire_OK);
    EXPECT_EQ(closeMulticastStream(nullptr, 0xE0010203), Vexowire_OK);
    EXPECT_EQ(setMulticastMembership(nullptr, 0xE0010203, 1), Vexowire_OK);
}

TEST(StreamSockets, StreamWhoseSocketCannotBindReceivesNothingAndStillCloses) {
    platform::UdpSocket taken = platform::UdpSocket::open();
    ASSERT_TRUE(taken.bind(0, 0));
    uint16_t port = taken.localEndpoint().port;
    const uint16_t asked = port;
    VexowireStream* stream = nullptr;
    Signals signals;
    ASSERT_EQ(addMulticastStream(nullptr, &stream, 0xEF000001, 0, 0, &port, kBufferSize, 3, kPacketSize,
                                 &Signals::callback, &signals),
              Vexowire_OK);
    EXPECT_EQ(port, asked);
    EXPECT_EQ(closeStream(stream), Vexowire_OK);
    EXPECT_TRUE(signals.all().empty());
}

TEST(StreamSockets, GroupZeroMakesAUnicastStreamOnAPortTheSystemChose) {
    for (bool fromIp : {false, true}) {
        uint16_t port = 0;
        VexowireStream* stream = nullptr;
        const Vexowire_RETURN r =
            fromIp ? addMulticastStreamFromIP(nullptr, &stream, 0, 0, 0, &port, 0, kBufferSize, 3, kPacketSize,
                                              nullptr, nullptr)
                   : addMulticastStream(nullptr, &stream, 0, 0, 0, &port, kBufferSize, 3, kPacketSize, nullptr,
                                        nullptr);
        ASSERT_EQ(r, Vexowire_OK);
        EXPECT_NE(port, 0);
        EXPECT_EQ(closeStream(stream), Vexowire_OK);
    }
    uint16_t port = 1;
    uint32_t address = 9;
    VexowireStream* stream = nullptr;
    ASSERT_EQ(addStreamFromIP(nullptr, &stream, &address, &port, 0, kBufferSize, 3, kPacketSize, 0, nullptr, nullptr),
              Vexowire_OK);
    EXPECT_EQ(address, 0u);
    EXPECT_NE(port, 1);
    EXPECT_EQ(closeStream(stream), Vexowire_OK);
}

// A veth pair whose one end carries the group's route: the host's own copies of what it sends to the group reach
// a socket that is a member there. Removed and made again like an adapter unplugged and plugged in.
class GroupAdapter {
public:
    GroupAdapter() { ok_ = make(); }
    ~GroupAdapter() { (void)std::system("ip link del vmc0 2>/dev/null"); }
    bool ok() const { return ok_; }
    static bool make() {
        return std::system("ip link add vmc0 type veth peer name vmc1 && ip addr add 10.98.0.1/24 dev vmc0 && "
                           "ip link set vmc0 up && ip link set vmc1 up && ip route add 239.9.9.7/32 dev vmc0") == 0;
    }

private:
    bool ok_ = false;
};

TEST(StreamSockets, AMulticastStreamJoinsItsGroupAgainWhenItsAdapterComesBack) {
    if (!std::getenv("VEXO_PRIVATE_NETWORK")) GTEST_SKIP() << "runs only through in-private-network.sh";
    const GroupAdapter adapter;
    if (!adapter.ok()) GTEST_SKIP() << "cannot make veth links here";
    constexpr uint32_t kGroup = 0xEF090907;  // 239.9.9.7
    Signals signals;
    vexowire::StreamSettings settings;
    settings.group = kGroup;
    settings.geometry = *vexowire::streamGeometry(kBufferSize, kPacketSize);
    settings.bufferCount = 3;
    settings.callback = &Signals::callback;
    settings.context = &signals;
    // The socket's membership is what the adapter takes away; a ring on a veth link sees the group without it.
    settings.tuning.ring = false;
    VexowireStream stream(settings);
    ASSERT_TRUE(stream.boundPort().has_value());
    platform::UdpSocket sender = platform::UdpSocket::open();
    uint16_t block = 1;
    auto completed = [&] {
        size_t n = 0;
        for (const Signal& s : signals.all()) n += s.code == Vexowire_SIGNAL_FRAME_COMPLETED;
        return n;
    };
    // Frames to the group until `count` were completed, at most 50 of them, 100 ms apart.
    auto sendUntilCompleted = [&](size_t count) {
        for (int i = 0; i < 50 && completed() < count; ++i) {
            for (const Bytes& p : framePackets(block, kBufferSize, kPayload, block))
                (void)sender.sendTo(p, {kGroup, *stream.boundPort()});
            ++block;
            std::this_thread::sleep_for(100ms);
        }
        return completed() >= count;
    };
    ASSERT_TRUE(sendUntilCompleted(1));
    EXPECT_EQ(stream.receiveFigures().groupRejoins, 0u);
    ASSERT_EQ(std::system("ip link del vmc0"), 0);  // both ends go, and the membership with them
    ASSERT_TRUE(GroupAdapter::make());
    EXPECT_TRUE(sendUntilCompleted(2));
    EXPECT_GE(stream.receiveFigures().groupRejoins, 1u);
}

}  // namespace
