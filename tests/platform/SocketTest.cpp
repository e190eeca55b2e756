// UDP socket facility on loopback: delivery, oversized datagrams, discarding, time-outs.
#include "TestConstants.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using testnet::kLoopback;

// Each test gets two fresh UDP sockets bound to loopback on ports the system picks (port 0). Only
// b, the receiver in every test, gets a receive timeout of 500, so a lost datagram ends a receive
// instead of hanging the suite.
struct SocketPair : ::testing::Test {
    void SetUp() override {
        a = platform::UdpSocket::open();
        b = platform::UdpSocket::open();
        ASSERT_TRUE(a.isValid() && b.isValid());
        ASSERT_TRUE(a.bind(kLoopback, 0));
        ASSERT_TRUE(b.bind(kLoopback, 0));
        ASSERT_TRUE(b.setReceiveTimeout(500));
    }
    platform::UdpSocket a, b;
};

TEST_F(SocketPair, DeliversDatagramWithSender) {
    std::array<uint8_t, 3> out{1, 2, 3};
    // sendTo returns the number of bytes sent. b.localEndpoint() gives the port the system chose
    // at bind, which is the only way a sends to b.
    ASSERT_EQ(a.sendTo(out, b.localEndpoint()), 3);
    ASSERT_EQ(b.waitReadable(500000), platform::WaitResult::Ready);
    std::array<uint8_t, 16> in{};
    // The 16-byte buffer is larger than the 3-byte datagram, so truncated must stay false.
    platform::Received r = b.receiveFrom(in);
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    EXPECT_EQ(r.length, 3u);
    EXPECT_FALSE(r.truncated);
    // The sender comes back in r.from, and its port must match the port a was bound to.
    EXPECT_EQ(r.from.address, kLoopback);
    EXPECT_EQ(r.from.port, a.localEndpoint().port);
    EXPECT_EQ(in[2], 3);
}

TEST_F(SocketPair, OversizedDatagramIsMarkedAndStaysInsideBuffer) {
    std::vector<uint8_t> out(600, 0xAB);
    ASSERT_EQ(a.sendTo(out, b.localEndpoint()), 600);
    // The array holds 556 bytes, but the receive is given only the first 548. The 8 zeroed bytes
    // after them act as a guard: a receive that wrote all 600 bytes would change in[548].
    std::array<uint8_t, 548 + 8> in{};
    in.fill(0);
    platform::Received r = b.receiveFrom(std::span<uint8_t>(in.data(), 548));
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    // Linux tells the datagram's length; Windows only that it did not fit.
    EXPECT_GT(r.length, 548u);
    EXPECT_LE(r.length, 600u);
    EXPECT_TRUE(r.truncated);
    // The last byte inside the buffer still carries the payload, so the part that fit was copied.
    EXPECT_EQ(in[547], 0xAB);
    EXPECT_EQ(in[548], 0) << "the receive wrote past its buffer";
}

TEST_F(SocketPair, DiscardDropsWhatWaitsAndNothingThatComesLater) {
    EXPECT_EQ(b.discardPending(), 0) << "nothing waits, and it does not wait either";
    std::vector<uint8_t> big(1400, 0x5A);
    for (uint8_t n : {1, 2, 3}) {
        std::array<uint8_t, 1> out{n};
        ASSERT_EQ(a.sendTo(out, b.localEndpoint()), 1);
    }
    // Four datagrams wait in all: three of one byte, then one of 1400 bytes. That is why dropped
    // must reach exactly 4.
    ASSERT_EQ(a.sendTo(big, b.localEndpoint()), 1400);
    ASSERT_EQ(b.waitReadable(500000), platform::WaitResult::Ready);
    // Loopback delivers at once; give the last one a moment all the same.
    int dropped = 0;
    // discardPending returns how many datagrams it dropped on each call, so the counts are summed.
    // The loop runs at most 50 rounds with waits of 10000 µs, about half a second, and stops once
    // all 4 are counted.
    for (int round = 0; round < 50 && dropped < 4; ++round) {
        dropped += b.discardPending();
        if (dropped < 4) b.waitReadable(10000);
    }
    EXPECT_EQ(dropped, 4);
    // A zero wait only polls, so Timeout here means the queue was empty right after discarding.
    EXPECT_EQ(b.waitReadable(0), platform::WaitResult::Timeout);
    std::array<uint8_t, 1> later{9};
    // A datagram sent after discarding must still be received normally, so discarding empties the
    // queue without disabling the socket.
    ASSERT_EQ(a.sendTo(later, b.localEndpoint()), 1);
    std::array<uint8_t, 8> in{};
    const platform::Received r = b.receiveFrom(in);
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    EXPECT_EQ(in[0], 9);
}

TEST_F(SocketPair, ADiscardingSocketStaysBoundButKeepsNothingUntilToldToKeep) {
    // discardReceived switches b to dropping whatever arrives. A false result means the system has
    // no such mode, and the test is skipped.
    if (!b.discardReceived()) GTEST_SKIP() << "this system cannot discard on a socket";
    const uint16_t port = b.localEndpoint().port;
    const std::array<uint8_t, 1> dropped{1}, kept{2};
    ASSERT_EQ(a.sendTo(dropped, b.localEndpoint()), 1);
    // Loopback has queued it, if at all, by the time the send returns.
    EXPECT_EQ(b.waitReadable(20000), platform::WaitResult::Timeout);
    // The port is unchanged, so discarding kept the same binding rather than closing and reopening
    // the socket.
    EXPECT_EQ(b.localEndpoint().port, port);
    // keepReceived switches receiving back on, and the very next datagram must arrive intact.
    ASSERT_TRUE(b.keepReceived());
    ASSERT_EQ(a.sendTo(kept, b.localEndpoint()), 1);
    std::array<uint8_t, 8> in{};
    const platform::Received r = b.receiveFrom(in);
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    EXPECT_EQ(r.length, 1u);
    EXPECT_EQ(in[0], 2);
}

TEST_F(SocketPair, ReceiveAndWaitTimeOut) {
    std::array<uint8_t, 8> in{};
    // Here the timeout is 20 and the wait is 20000 µs, the same span the later wait uses.
    ASSERT_TRUE(b.setReceiveTimeout(20));
    EXPECT_EQ(b.receiveFrom(in).status, platform::ReceiveStatus::Timeout);
    EXPECT_EQ(b.waitReadable(20000), platform::WaitResult::Timeout);
}

// An earlier send to a closed port makes Windows report the ICMP port unreachable on the socket's
// next receive. One socket waits for many cameras, so that report must neither fail the receive nor
// end its wait early: the datagram that does come is delivered, and a wait without one times out.
TEST_F(SocketPair, PortUnreachableOfAnEarlierSendNeverFailsALaterReceive) {
    // The socket lives only inside this block, so once the block ends its port is one that nothing
    // is bound to.
    uint16_t closedPort = 0;
    {
        auto closed = platform::UdpSocket::open();
        ASSERT_TRUE(closed.bind(kLoopback, 0));
        closedPort = closed.localEndpoint().port;
    }
    const std::array<uint8_t, 4> probe{9, 9, 9, 9};
    // b itself sends the probe, so any report about the closed port is queued on b, the socket
    // that receives next.
    ASSERT_EQ(b.sendTo(probe, {kLoopback, closedPort}), 4);
    const std::array<uint8_t, 3> answer{1, 2, 3};
    ASSERT_EQ(a.sendTo(answer, b.localEndpoint()), 3);
    std::array<uint8_t, 16> in{};
    platform::Received r = b.receiveFrom(in);
    ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(r.from.port, a.localEndpoint().port);

    // This time no datagram follows the probe. The report alone must still end in Timeout after
    // 100, not in Failed.
    ASSERT_EQ(b.sendTo(probe, {kLoopback, closedPort}), 4);
    ASSERT_TRUE(b.setReceiveTimeout(100));
    EXPECT_EQ(b.receiveFrom(in).status, platform::ReceiveStatus::Timeout);
}

TEST(SocketAddress, ParsesAndFormatsDottedText) {
    uint32_t address = 0;
    ASSERT_TRUE(platform::parseIPv4("192.168.1.100", address));
    EXPECT_EQ(address, 0xC0A80164u);
    EXPECT_EQ(platform::formatIPv4(address), "192.168.1.100");
    ASSERT_TRUE(platform::parseIPv4("255.255.255.255", address));
    EXPECT_EQ(address, 0xFFFFFFFFu);
    // The rejected forms are an octet over 255, too few or too many parts, spaces at either end,
    // an empty part, letters, a sign and a leading zero.
    for (const char* bad : {"300.1.1.1", "", "1.2.3", "1.2.3.4.5", "1.2.3.4 ", " 1.2.3.4", "1..2.3", "a.b.c.d",
                            "1.2.3.-4", "01.2.3.4", "1.2.3.256"})
        EXPECT_FALSE(platform::parseIPv4(bad, address)) << bad;
}

TEST(SocketPort, SecondBindOfTheSamePortFails) {
    auto first = platform::UdpSocket::open();
    ASSERT_TRUE(first.bind(kLoopback, 0));
    auto second = platform::UdpSocket::open();
    // first still holds the port it was given, so a second bind to that same address and port must
    // fail.
    EXPECT_FALSE(second.bind(kLoopback, first.localEndpoint().port));
}

}  // namespace
