// The adapter list from the IP Helper interface, in a private network namespace that
// adapters-in-namespace.sh has set up: two Ethernet adapters (a veth pair) besides loopback.
#include "platform/Adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const platform::Adapter* withAddress(const std::vector<platform::Adapter>& adapters, uint32_t address) {
    const auto found = std::find_if(adapters.begin(), adapters.end(),
                                    [address](const platform::Adapter& a) { return a.ipv4Address == address; });
    return found == adapters.end() ? nullptr : &*found;
}

TEST(Win32Adapters, EthernetAdaptersWithTheirFirstAddressAndMaskLoopbackLeftOut) {
    if (std::getenv("VEXO_ADAPTER_NAMESPACE") == nullptr) GTEST_SKIP() << "runs only through adapters-in-namespace.sh";
    const std::vector<platform::Adapter> adapters = platform::listEthernetAdapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(withAddress(adapters, 0x7F000001), nullptr) << "loopback is no Ethernet adapter";

    const platform::Adapter* first = withAddress(adapters, 0x0A030303);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasIPv4);
    EXPECT_EQ(first->ipv4Mask, 0xFFFFFF00u);
    EXPECT_EQ(first->hardwareAddress, (std::array<uint8_t, 6>{0x02, 0x00, 0x00, 0x00, 0x33, 0x01}));
    EXPECT_FALSE(first->name.empty());

    // Two addresses on the second adapter: the first one added is the one we take.
    const platform::Adapter* second = withAddress(adapters, 0x0A040404);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ipv4Mask, 0xFFFF0000u);
    EXPECT_EQ(second->hardwareAddress, (std::array<uint8_t, 6>{0x02, 0x00, 0x00, 0x00, 0x33, 0x02}));
    EXPECT_EQ(withAddress(adapters, 0x0A050505), nullptr);
}

}  // namespace
