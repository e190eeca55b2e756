// The echo facility through icmp.dll, in a private network namespace with only loopback.
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Win32IcmpEcho, LoopbackAnswersAndAnAddressWithoutARouteDoesNot) {
    platform::IcmpEcho::OpenError error = platform::IcmpEcho::OpenError::Unavailable;
    platform::IcmpEcho echo = platform::IcmpEcho::open(error);
    ASSERT_EQ(error, platform::IcmpEcho::OpenError::None);
    ASSERT_TRUE(echo.isOpen());
    const std::vector<uint8_t> payload(64, 0xAA);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(echo.echo(0x7F000001, payload, 2000), platform::EchoResult::Reply) << i;
    // Nothing but loopback: no route, no reply.
    EXPECT_EQ(echo.echo(0x0A4D0163, payload, 200), platform::EchoResult::NoReply);
    platform::IcmpEcho moved = std::move(echo);
    EXPECT_FALSE(echo.isOpen());
    EXPECT_EQ(echo.echo(0x7F000001, payload, 200), platform::EchoResult::NoHandle);
    EXPECT_EQ(moved.echo(0x7F000001, payload, 2000), platform::EchoResult::Reply);
}

}  // namespace
