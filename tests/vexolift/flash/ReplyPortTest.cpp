// The reply ports' demultiplexing: which upload each datagram on a shared port goes to, without a network.
#include "flash/ReplyPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr uint32_t kCameraA = 0xC0A80A0B;  // 192.168.10.11
constexpr uint32_t kCameraB = 0xC0A80A0C;
constexpr uint32_t kStranger = 0xC0A80A63;

struct Datagram {
    uint32_t from;
    std::vector<uint8_t> bytes;
};

// The port as a script: the datagrams that arrive, in order; a wait with none left lets the time pass.
class ScriptedPort final : public DatagramSource {
public:
    std::deque<Datagram> arriving;
    int64_t now = 0;
    bool failWaits = false;

    platform::WaitResult waitReadable(uint32_t timeoutMicroseconds) override {
        if (failWaits) return platform::WaitResult::Failed;
        if (!arriving.empty()) return platform::WaitResult::Ready;
        now += timeoutMicroseconds;
        return platform::WaitResult::Timeout;
    }
    platform::Received receiveFrom(std::span<uint8_t> buffer) override {
        const Datagram datagram = arriving.front();
        arriving.pop_front();
        platform::Received received;
        received.status = platform::ReceiveStatus::Ok;
        received.length = datagram.bytes.size();
        received.truncated = datagram.bytes.size() > buffer.size();
        received.from = {datagram.from, 8705};
        std::copy_n(datagram.bytes.begin(), std::min(buffer.size(), datagram.bytes.size()), buffer.begin());
        return received;
    }
};

struct Port {
    ScriptedPort source;
    ReplyDemultiplexer replies{source, 12, [this] { return source.now; }};
};

// The first byte of what the upload got, or -1 when it got nothing in the time.
int awaited(Port& port, uint32_t camera) {
    const PortReply reply = port.replies.await(camera, 200000);
    if (reply.wait != platform::WaitResult::Ready || reply.bytes.empty()) return -1;
    return reply.bytes[0];
}

// The first byte of what the upload got in a long wait, or -1.
int awaitedFrom(ReplyDemultiplexer& replies, uint32_t camera) {
    const PortReply reply = replies.await(camera, 30000000);
    if (reply.wait != platform::WaitResult::Ready || reply.bytes.empty()) return -1;
    return reply.bytes[0];
}

TEST(ReplyPortTest, EachReplyGoesToTheUploadOfTheCameraThatSentIt) {
    Port port;
    port.replies.join(kCameraA);
    port.replies.join(kCameraB);
    // B's reply comes first while A waits: A hands it on and takes its own; B finds its reply waiting.
    port.source.arriving = {{kCameraB, {2}}, {kStranger, {9}}, {kCameraA, {1}}};
    EXPECT_EQ(awaited(port, kCameraA), 1);
    EXPECT_EQ(awaited(port, kCameraB), 2);
    EXPECT_EQ(awaited(port, kCameraB), -1) << "the stranger's datagram went to no upload";
    EXPECT_EQ(awaited(port, kCameraA), -1);
}

TEST(ReplyPortTest, ACameraFloodingThePortKeepsOnlyItsNewestRepliesWaiting) {
    Port port;
    port.replies.join(kCameraA);
    port.replies.join(kCameraB);
    // While A's upload is not waiting, A sends a thousand datagrams ahead of B's one reply, all of which B's
    // wait hands on: A's mailbox keeps the newest few, not all of them.
    for (int i = 0; i < 1000; ++i) port.source.arriving.push_back({kCameraA, {static_cast<uint8_t>(i)}});
    port.source.arriving.push_back({kCameraB, {2}});
    EXPECT_EQ(awaited(port, kCameraB), 2);
    int kept = 0;
    int first = -1;
    for (int byte = awaited(port, kCameraA); byte != -1; byte = awaited(port, kCameraA), ++kept)
        if (first == -1) first = byte;
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 16);
    EXPECT_EQ(first, (1000 - kept) % 256) << "the oldest gave way";
}

TEST(ReplyPortTest, WithOneUploadAnyDatagramIsItsReply) {
    Port port;
    port.replies.join(kCameraA);
    port.source.arriving = {{kStranger, {7}}};
    EXPECT_EQ(awaited(port, kCameraA), 7);
    // Once the other upload has left, the one that stays takes everything again.
    port.replies.join(kCameraB);
    port.replies.leave(kCameraB);
    port.source.arriving = {{kCameraB, {8}}};
    EXPECT_EQ(awaited(port, kCameraA), 8);
    EXPECT_EQ(port.replies.uploads(), 1u);
}

TEST(ReplyPortTest, AnUploadThatLeftGetsNothingAndLosesWhatWaitedForIt) {
    Port port;
    port.replies.join(kCameraA);
    port.replies.join(kCameraB);
    port.source.arriving = {{kCameraB, {2}}, {kCameraA, {1}}};
    EXPECT_EQ(awaited(port, kCameraA), 1);
    port.replies.leave(kCameraB);
    port.replies.join(kCameraB);
    EXPECT_EQ(awaited(port, kCameraB), -1) << "a reply to an upload that ended answered a new one";
}

TEST(ReplyPortTest, DiscardDropsOnlyTheUploadsOwnLateReplies) {
    Port port;
    port.replies.join(kCameraA);
    port.replies.join(kCameraB);
    port.source.arriving = {{kCameraA, {1}}, {kCameraB, {2}}};
    port.replies.discardPending(kCameraA);
    EXPECT_TRUE(port.source.arriving.empty()) << "what waited on the port was taken off it";
    EXPECT_EQ(awaited(port, kCameraA), -1);
    EXPECT_EQ(awaited(port, kCameraB), 2);
}

TEST(ReplyPortTest, ATruncatedDatagramReachesItsUploadMarkedAsSuch) {
    Port port;
    port.replies.join(kCameraA);
    port.replies.join(kCameraB);
    port.source.arriving = {{kCameraA, std::vector<uint8_t>(20, 1)}};
    const PortReply reply = port.replies.await(kCameraA, 200000);
    ASSERT_EQ(reply.wait, platform::WaitResult::Ready);
    EXPECT_TRUE(reply.received.truncated);
    EXPECT_EQ(reply.bytes.size(), 12u) << "never more than the loader's buffer";
}

TEST(ReplyPortTest, AWaitEndsAtItsTimeOrWhenTheSourceFails) {
    Port port;
    port.replies.join(kCameraA);
    const PortReply silent = port.replies.await(kCameraA, 200000);
    EXPECT_EQ(silent.wait, platform::WaitResult::Timeout);
    EXPECT_EQ(port.source.now, 200000);
    port.source.failWaits = true;
    EXPECT_EQ(port.replies.await(kCameraA, 200000).wait, platform::WaitResult::Failed);
}

// The port as datagrams arrive while uploads wait in threads of their own: a wait blocks until one is there.
class ArrivingPort final : public DatagramSource {
public:
    void arrive(Datagram datagram) {
        std::lock_guard<std::mutex> lock(mutex_);
        arriving_.push_back(std::move(datagram));
        ready_.notify_all();
    }
    platform::WaitResult waitReadable(uint32_t timeoutMicroseconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool any = ready_.wait_for(lock, std::chrono::microseconds(timeoutMicroseconds), [this] { return !arriving_.empty(); });
        return any ? platform::WaitResult::Ready : platform::WaitResult::Timeout;
    }
    platform::Received receiveFrom(std::span<uint8_t> buffer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const Datagram datagram = arriving_.front();
        arriving_.pop_front();
        platform::Received received;
        received.status = platform::ReceiveStatus::Ok;
        received.length = datagram.bytes.size();
        received.from = {datagram.from, 8705};
        std::copy_n(datagram.bytes.begin(), std::min(buffer.size(), datagram.bytes.size()), buffer.begin());
        return received;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Datagram> arriving_;
};

TEST(ReplyPortTest, UploadsWaitingInThreadsOfTheirOwnEachGetTheirCamerasReplies) {
    ArrivingPort source;
    ReplyDemultiplexer replies(source, 12, [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    const std::vector<uint32_t> cameras = {kCameraA, kCameraB, kStranger};
    for (uint32_t camera : cameras) replies.join(camera);
    // Each upload waits for five replies; they arrive interleaved, the last camera's first. The waits are
    // long only so that a slow machine cannot end them: nothing here depends on how long anything takes.
    std::vector<std::vector<int>> got(cameras.size());
    std::vector<std::thread> uploads;
    for (size_t u = 0; u < cameras.size(); ++u)
        uploads.emplace_back([&, u] {
            for (int i = 0; i < 5; ++i) got[u].push_back(awaitedFrom(replies, cameras[u]));
        });
    for (int i = 0; i < 5; ++i)
        for (size_t u = cameras.size(); u-- > 0;) source.arrive({cameras[u], {static_cast<uint8_t>(10 * u + i)}});
    for (std::thread& upload : uploads) upload.join();
    for (size_t u = 0; u < cameras.size(); ++u)
        EXPECT_EQ(got[u], (std::vector<int>{int(10 * u), int(10 * u + 1), int(10 * u + 2), int(10 * u + 3), int(10 * u + 4)}))
            << "upload " << u;
}

}  // namespace
