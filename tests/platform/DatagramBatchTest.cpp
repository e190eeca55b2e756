// Batched reception on loopback, as the stream's receive thread uses it: datagrams in arrival order, ones too
// long for their slot flagged and never read past, and a receive shut down from another thread never hangs.
#include "TestConstants.h"
#include "platform/DatagramBatch.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using testnet::kLoopback;
constexpr size_t kSlotBytes = 16;

struct Taken {
    bool truncated;
    std::vector<uint8_t> bytes;
};

struct Batch : ::testing::Test {
    void SetUp() override {
        sender = platform::UdpSocket::open();
        receiver = platform::UdpSocket::open();
        ASSERT_TRUE(sender.isValid() && receiver.isValid());
        ASSERT_TRUE(sender.bind(kLoopback, 0));
        ASSERT_TRUE(receiver.bind(kLoopback, 0));
    }
    // Receives until `count` datagrams are in (a receive may end with none, after its bounded wait).
    std::vector<Taken> take(size_t count) {
        std::vector<Taken> all;
        for (int round = 0; round < 100 && all.size() < count; ++round) {
            const int n = batch.receive(receiver);
            EXPECT_GE(n, 0);
            for (int i = 0; i < n; ++i) {
                const auto d = batch.datagram(static_cast<size_t>(i));
                all.push_back({batch.truncated(static_cast<size_t>(i)), {d.begin(), d.end()}});
            }
        }
        return all;
    }
    platform::UdpSocket sender, receiver;
    platform::DatagramBatch batch{4, kSlotBytes};
};

TEST_F(Batch, TakesDatagramsInArrivalOrderAndFlagsOnesLongerThanTheirSlot) {
    const std::vector<std::vector<uint8_t>> sent = {
        {1}, std::vector<uint8_t>(kSlotBytes, 2), std::vector<uint8_t>(kSlotBytes + 1, 3), {4, 4, 4}, {5}, {6, 6}};
    for (const auto& d : sent) ASSERT_EQ(sender.sendTo(d, receiver.localEndpoint()), static_cast<int>(d.size()));
    const std::vector<Taken> got = take(sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const bool tooLong = sent[i].size() > kSlotBytes;
        EXPECT_EQ(got[i].truncated, tooLong) << "datagram " << i;
        EXPECT_EQ(got[i].bytes, tooLong ? std::vector<uint8_t>{} : sent[i]) << "datagram " << i;
    }
}

TEST_F(Batch, ShutdownEndsAWaitingReceiveAndEveryLaterOne) {
    int first = 0;
    std::thread waiting([&] { first = batch.receive(receiver); });
    receiver.shutdownReceive();
    waiting.join();
    // Whatever a shut-down receive hands back carries no bytes.
    for (int i = 0; i < first; ++i) EXPECT_TRUE(batch.datagram(static_cast<size_t>(i)).empty());
    const int later = batch.receive(receiver);
    for (int i = 0; i < later; ++i) EXPECT_TRUE(batch.datagram(static_cast<size_t>(i)).empty());
}

}  // namespace
