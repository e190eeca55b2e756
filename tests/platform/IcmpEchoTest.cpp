// The echo facility in a private network namespace, through both kinds of ICMP socket.
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

bool setPingGroupRange(const char* range) {
    std::ofstream sysctl("/proc/sys/net/ipv4/ping_group_range");
    sysctl << range;
    sysctl.flush();
    return static_cast<bool>(sysctl);
}

class IcmpEchoTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!std::getenv("VEXO_PRIVATE_NETWORK")) GTEST_SKIP() << "runs only through in-private-network.sh";
        // "1 0" lets nobody use datagram sockets, so the raw socket is taken.
        if (!setPingGroupRange(GetParam())) GTEST_SKIP() << "cannot set net.ipv4.ping_group_range";
    }
};

TEST_P(IcmpEchoTest, LoopbackAnswersAndAnAddressWithoutARouteDoesNot) {
    platform::IcmpEcho::OpenError error = platform::IcmpEcho::OpenError::Unavailable;
    platform::IcmpEcho echo = platform::IcmpEcho::open(error);
    ASSERT_EQ(error, platform::IcmpEcho::OpenError::None);
    ASSERT_TRUE(echo.isOpen());
    const std::vector<uint8_t> payload(64, 0xAA);
    // Every request is answered only once, so a series of echoes needs a reply to each of them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(echo.echo(0x7F000001, payload, 2000), platform::EchoResult::Reply) << i;
    EXPECT_EQ(echo.echo(0x7F000002, payload, 2000), platform::EchoResult::Reply);
    // The namespace has nothing but loopback: no route, no reply.
    EXPECT_EQ(echo.echo(0x0A4D0163, payload, 200), platform::EchoResult::NoReply);
    platform::IcmpEcho moved = std::move(echo);
    EXPECT_FALSE(echo.isOpen());
    EXPECT_EQ(moved.echo(0x7F000001, payload, 2000), platform::EchoResult::Reply);
}

INSTANTIATE_TEST_SUITE_P(BothSockets, IcmpEchoTest, ::testing::Values("0 2147483647", "1 0"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Datagram" : "Raw"); });

}  // namespace
