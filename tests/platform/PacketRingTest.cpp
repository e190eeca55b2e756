// The packet ring in a private network: our datagrams once each and nothing else, a wait the socket's shut-down
// ends, drops for a full ring, the pieces of a datagram larger than the network carries, what comes to another
// host or on another adapter, and an adapter that goes down or away and comes back.
#include "TestConstants.h"
#include "platform/PacketRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using testnet::kLoopback;
constexpr const char* kNoRing = "this process may not open a packet ring";
constexpr int64_t kPatienceMicroseconds = 5000000;  // only ever waited out when a test fails

class PacketRingOnLoopback : public ::testing::Test {
public:
    void SetUp() override {
        if (!std::getenv("VEXO_PRIVATE_NETWORK")) GTEST_SKIP() << "runs only through in-private-network.sh";
        receiver = platform::UdpSocket::open();
        ASSERT_TRUE(receiver.bind(0, 0));
        port = receiver.localEndpoint().port;
        sender = platform::UdpSocket::open();
        ASSERT_TRUE(sender.isValid());
    }
    // A ring on the adapter holding adapterAddress, for the group or (0) this host's addresses there; false
    // where this process may not open one.
    bool openOn(uint32_t adapterAddress, uint32_t group = 0) {
        platform::RingScope scope;
        scope.adapterAddress = adapterAddress;
        scope.group = group;
        ring = platform::PacketRing::open(scope, port);
        return ring.isOpen();
    }
    // False where this process may not open a ring (no right to capture packets).
    bool open(uint32_t address, platform::RingSize size = {}) {
        platform::RingScope scope;
        scope.adapterAddress = address;
        ring = platform::PacketRing::open(scope, port, size);
        return ring.isOpen();
    }
    void send(uint32_t to, uint16_t toPort, const Bytes& bytes) { ASSERT_GT(sender.sendTo(bytes, {to, toPort}), 0); }
    // Every datagram the ring hands out until count came or a wait found none.
    std::vector<Bytes> take(size_t count) {
        std::vector<Bytes> all;
        while (all.size() < count) {
            const int n = ring.receive(receiver, kPatienceMicroseconds);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) {
                const auto d = ring.datagram(static_cast<size_t>(i));
                all.emplace_back(d.begin(), d.end());
            }
        }
        return all;
    }

    platform::UdpSocket receiver, sender;
    platform::PacketRing ring;
    uint16_t port = 0;
};

Bytes numbered(uint32_t n, size_t length) {
    Bytes b(length, static_cast<uint8_t>(n * 13));
    for (size_t i = 0; i < std::min<size_t>(4, length); ++i) b[i] = static_cast<uint8_t>(n >> (8 * i));
    return b;
}

// 300 datagrams of ours among as many to another port: ours must come once each, in order, and nothing else.
void expectOursOnceEachInOrder(PacketRingOnLoopback& t) {
    for (uint32_t n = 0; n < 300; ++n) {
        t.send(kLoopback, t.port, numbered(n, 1 + n % 1400));
        // Another port of ours and the packet ring's own filter must keep these out.
        t.send(kLoopback, static_cast<uint16_t>(t.port + 1), numbered(1000 + n, 20));
    }
    const std::vector<Bytes> got = t.take(300);
    ASSERT_EQ(got.size(), 300u);
    for (uint32_t n = 0; n < got.size(); ++n) EXPECT_EQ(got[n], numbered(n, 1 + n % 1400)) << n;
    // Loopback shows each packet also as it leaves: none may come a second time.
    EXPECT_EQ(t.ring.receive(t.receiver, 0), 0);
    EXPECT_FALSE(t.ring.fragmented());
    EXPECT_EQ(t.ring.counts().drops, 0u);
}

TEST_F(PacketRingOnLoopback, OurDatagramsComeOnceEachInOrderAndNothingElse) {
    if (!open(0)) GTEST_SKIP() << kNoRing;
    expectOursOnceEachInOrder(*this);
}

TEST_F(PacketRingOnLoopback, ARingToldOfMergedPacketsTakesTheSameDatagrams) {
    // The ring that reads the offload header sees the link's header first: its filter must find the same packets.
    ring = platform::PacketRing::open({}, port, {}, true);
    if (!ring.isOpen()) GTEST_SKIP() << kNoRing;
    if (!ring.offloading()) GTEST_SKIP() << "the system gives a ring no offload header here";
    expectOursOnceEachInOrder(*this);
    EXPECT_EQ(ring.counts().merged, 0u);  // loopback merges nothing
}

TEST_F(PacketRingOnLoopback, AnAdaptersRingTakesOnlyDatagramsToItsAddresses) {
    if (!open(kLoopback)) GTEST_SKIP() << kNoRing;
    send(0x7F000002, port, numbered(1, 10));  // loopback holds all of 127/8, but has the one address
    send(kLoopback, port, numbered(2, 10));
    const std::vector<Bytes> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(2, 10));
    EXPECT_EQ(ring.receive(receiver, 0), 0);
    EXPECT_EQ(ring.counts().foreign, 1u);
}

TEST_F(PacketRingOnLoopback, AWaitEndsWhenTheSocketIsShutDown) {
    if (!open(0)) GTEST_SKIP() << kNoRing;
    EXPECT_EQ(ring.receive(receiver, 0), 0);  // nothing there: no wait at all
    int result = -2;
    std::thread waiter([&] { result = ring.receive(receiver, -1); });
    receiver.shutdownReceive();
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST_F(PacketRingOnLoopback, DatagramsThatFindTheRingFullAreCountedAsDrops) {
    // Two small blocks: about a hundred datagrams of 1000 bytes fill them.
    if (!open(0, platform::RingSize{size_t{64} << 10, 2})) GTEST_SKIP() << kNoRing;
    constexpr size_t kSent = 1000;
    for (uint32_t n = 0; n < kSent; ++n) send(kLoopback, port, numbered(n, 1000));
    size_t taken = 0;
    for (;;) {
        const int n = ring.receive(receiver, 100000);
        if (n <= 0) break;
        taken += static_cast<size_t>(n);
    }
    EXPECT_GT(ring.counts().drops, 0u);
    EXPECT_EQ(taken + ring.counts().drops, kSent);
}

TEST_F(PacketRingOnLoopback, DatagramsToOtherPortsTakeNoRoomInTheRing) {
    // The kernel's filter keeps them out: through the small ring they would leave no room for ours.
    if (!open(0, platform::RingSize{size_t{64} << 10, 2})) GTEST_SKIP() << kNoRing;
    for (uint32_t n = 0; n < 1000; ++n) send(kLoopback, static_cast<uint16_t>(port + 1), numbered(n, 1000));
    for (uint32_t n = 0; n < 5; ++n) send(kLoopback, port, numbered(n, 1000));
    EXPECT_EQ(take(5).size(), 5u);
    EXPECT_EQ(ring.counts().drops, 0u);
}

// Loopback's MTU lowered for one test, as a link of 1500 bytes carries jumbo packets: in pieces.
class SmallLoopbackMtu {
public:
    SmallLoopbackMtu() { ok_ = std::system("ip link set dev lo mtu 1500") == 0; }
    ~SmallLoopbackMtu() { (void)std::system("ip link set dev lo mtu 65536"); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST_F(PacketRingOnLoopback, ADatagramLargerThanTheNetworkCarriesIsReportedAsPieces) {
    if (!open(0)) GTEST_SKIP() << kNoRing;
    const SmallLoopbackMtu mtu;
    if (!mtu.ok()) GTEST_SKIP() << "cannot change loopback's MTU";
    send(kLoopback, port, numbered(1, 4000));
    send(kLoopback, port, numbered(2, 1000));
    const std::vector<Bytes> got = take(1);
    // The whole one still comes; the pieces never do.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(2, 1000));
    EXPECT_TRUE(ring.fragmented());
}

// A link of two ends in this namespace; the receiving end in promiscuous mode, so that it shows packets
// addressed to another host's MAC.
class PromiscuousLink {
public:
    PromiscuousLink() {
        ok_ = std::system("ip link add vxring0 type veth peer name vxring1 && ip addr add 10.99.0.1/24 dev vxring0 && "
                          "ip link set vxring0 up && ip link set vxring1 up && ip link set vxring1 promisc on && "
                          "ip neigh add 10.99.0.2 lladdr 02:00:00:00:00:99 dev vxring0") == 0;
    }
    ~PromiscuousLink() { (void)std::system("ip link del vxring0 2>/dev/null"); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST_F(PacketRingOnLoopback, AnotherHostsDatagramToAPortOfTheSameNumberIsNotOurs) {
    if (!open(0)) GTEST_SKIP() << kNoRing;
    const PromiscuousLink link;
    if (!link.ok()) GTEST_SKIP() << "cannot make a veth link here";
    // Leaves vxring0 for another host's MAC; vxring1 sees it only because it is promiscuous.
    send(0x0A630002, port, numbered(1, 100));
    send(kLoopback, port, numbered(2, 100));
    // Sent first, it would come first were it taken.
    const std::vector<Bytes> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(2, 100));
}

// Two links of two ends each in this namespace, as a host with two adapters sees them: vxa1 (10.99.1.1) leads to
// the camera, vxb1 (10.99.3.1) elsewhere. What leaves vxa0 or vxb0 arrives at vxa1 or vxb1. The group 239.9.9.9
// leaves by vxa0 and 239.9.9.8 by vxb0; a datagram to 10.99.0.2 leaves vxa0 for vxa1's MAC, as one from
// another host to a third is routed through this one.
class TwoAdapters {
public:
    TwoAdapters() { ok_ = make(); }
    ~TwoAdapters() { (void)std::system("ip link del vxa0 2>/dev/null; ip link del vxb0 2>/dev/null"); }
    bool ok() const { return ok_; }
    static bool make() {
        return std::system("ip link add vxa0 type veth peer name vxa1 && ip link add vxb0 type veth peer name vxb1 && "
                           "ip addr add 10.99.0.1/24 dev vxa0 && ip addr add 10.99.1.1/24 dev vxa1 && "
                           "ip addr add 10.99.2.1/24 dev vxb0 && ip addr add 10.99.3.1/24 dev vxb1 && "
                           "ip link set vxa0 up && ip link set vxa1 up && "
                           "ip link set vxb0 up && ip link set vxb1 up && "
                           "ip neigh add 10.99.0.2 lladdr $(ip -br link show vxa1 | awk '{print $3}') dev vxa0 && "
                           "ip route add 239.9.9.9/32 dev vxa0 && ip route add 239.9.9.8/32 dev vxb0") == 0;
    }

private:
    bool ok_ = false;
};

constexpr uint32_t kCameraSide = 0x0A630101;  // 10.99.1.1 on vxa1
constexpr uint32_t kRouted = 0x0A630002;      // 10.99.0.2: another host, reached through vxa1's MAC
constexpr uint32_t kGroup = 0xEF090909;       // 239.9.9.9, out of vxa0 into vxa1
constexpr uint32_t kGroupElsewhere = 0xEF090908;  // 239.9.9.8, out of vxb0 into vxb1

TEST_F(PacketRingOnLoopback, ARoutedDatagramIsNotTakenButCounted) {
    const TwoAdapters adapters;
    if (!adapters.ok()) GTEST_SKIP() << "cannot make veth links here";
    if (!openOn(kCameraSide)) GTEST_SKIP() << kNoRing;
    // On vxa1 for its MAC, to our port, but for another address: the socket would not take it.
    send(kRouted, port, numbered(1, 100));
    send(kRouted, static_cast<uint16_t>(port + 1), numbered(2, 100));  // another port: not even counted
    EXPECT_TRUE(take(1).empty());
    EXPECT_EQ(ring.counts().foreign, 1u);
}

TEST_F(PacketRingOnLoopback, TheGroupIsTakenOnTheCamerasAdapterOnly) {
    const TwoAdapters adapters;
    if (!adapters.ok()) GTEST_SKIP() << "cannot make veth links here";
    // The same group's datagrams come in on both adapters; 239.9.9.8 is another group on the camera's.
    if (!openOn(kCameraSide, kGroup)) GTEST_SKIP() << kNoRing;
    ASSERT_EQ(std::system("ip route replace 239.9.9.9/32 dev vxb0"), 0);
    send(kGroup, port, numbered(1, 100));  // arrives on vxb1
    ASSERT_EQ(std::system("ip route replace 239.9.9.9/32 dev vxa0 && ip route replace 239.9.9.8/32 dev vxa0"), 0);
    send(kGroupElsewhere, port, numbered(2, 100));  // on vxa1, but not our group
    send(kGroup, port, numbered(3, 100));           // on vxa1: ours
    const std::vector<Bytes> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(3, 100));
    EXPECT_EQ(ring.receive(receiver, 100000), 0);
    EXPECT_EQ(ring.counts().foreign, 1u);  // the other group on our adapter
}

// While the adapter is down or away the ring's waits last their time (no wake-up without a datagram but the
// one that reports the error), and the stream comes back with the adapter.
TEST_F(PacketRingOnLoopback, TheRingWaitsOutALinkDownAndAnAdapterRemovedAndComesBackWithThem) {
    const TwoAdapters adapters;
    if (!adapters.ok()) GTEST_SKIP() << "cannot make veth links here";
    if (!openOn(kCameraSide, kGroup)) GTEST_SKIP() << kNoRing;
    send(kGroup, port, numbered(1, 100));
    ASSERT_EQ(take(1).size(), 1u);

    auto waitsWithoutSpinning = [&](const char* what) {
        SCOPED_TRACE(what);
        const platform::RingCounts before = ring.counts();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ring.receive(receiver, 20000), 0);
        const platform::RingCounts after = ring.counts();
        EXPECT_GE(after.adapterErrors, before.adapterErrors + 1);
        // The error ends one wait; a spin would end every one of them at once.
        EXPECT_LE(after.emptyWakeUps - before.emptyWakeUps, 2u);
    };
    ASSERT_EQ(std::system("ip link set vxa1 down"), 0);
    waitsWithoutSpinning("link down");
    ASSERT_EQ(std::system("ip link set vxa1 up && ip route replace 239.9.9.9/32 dev vxa0"), 0);
    send(kGroup, port, numbered(2, 100));
    std::vector<Bytes> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(2, 100));

    ASSERT_EQ(std::system("ip link del vxa0"), 0);  // both ends go
    waitsWithoutSpinning("adapter removed");
    ASSERT_EQ(std::system("ip link del vxb0; true"), 0);
    ASSERT_TRUE(TwoAdapters::make());
    // The ring finds the adapter again at its next wait.
    EXPECT_EQ(ring.receive(receiver, 20000), 0);
    send(kGroup, port, numbered(3, 100));
    got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered(3, 100));
    EXPECT_GE(ring.counts().rebinds, 1u);
}

}  // namespace
