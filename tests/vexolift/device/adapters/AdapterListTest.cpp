// MACInfo on Linux: veth adapters made here, in a namespace of our own, and what the list says.
// Run through in-private-network.sh; started anywhere else it skips rather than touch the host.
#include "device/Macinfo.h"

#include "platform/Adapters.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

// From the kernel, not sysfs: /sys may still show the namespace it was mounted in.
unsigned ifindexOf(const std::string& name) { return if_nametoindex(name.c_str()); }

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class AdapterList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A fresh namespace has nothing but lo; anything else means we are on a real host.
        std::vector<std::string> present;
        for (const auto& a : platform::listEthernetAdapters()) present.push_back(a.name);
        if (!present.empty()) {
            skipReason = "not in a private network namespace";
            return;
        }
        bool ok = run("ip link set lo up") &&
                  run("ip link add zz0 address 00:0C:29:AB:CD:EF type veth peer name zz1 address 02:00:00:00:00:02") &&
                  run("ip addr add 10.1.1.1/24 dev zz0") && run("ip addr add 10.2.2.2/16 dev zz0") &&
                  run("ip link add aa0 type veth peer name aa1") &&
                  run("ip addr add 10.3.3.3/8 dev aa1 label aa1:cam") && run("ip addr add 10.4.4.4/24 dev aa1");
        if (!ok) skipReason = "cannot create veth adapters";
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    static const MACEntry* entryNamed(const MACInfo& info, const char* name) {
        for (int i = 0; i < info.entries.size(); ++i)
            if (info.entries.at(i)->adapterName == name) return info.entries.at(i);
        return nullptr;
    }

    static inline std::string skipReason;
};

TEST_F(AdapterList, ListsEveryEthernetAdapterInIndexOrderButNotLoopback) {
    MACInfo info;
    std::vector<std::string> names;
    for (int i = 0; i < info.entries.size(); ++i) names.emplace_back(info.entries.at(i)->adapterName.c_str());
    std::vector<std::string> expected = {"zz0", "zz1", "aa0", "aa1"};
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return ifindexOf(a) < ifindexOf(b); });
    EXPECT_EQ(names, expected);
}

TEST_F(AdapterList, FormatsTheHardwareAddressInLowerCase) {
    MACInfo info;
    const MACEntry* entry = entryNamed(info, "zz0");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->macAddress.c_str(), "00-0c-29-ab-cd-ef");
    EXPECT_STREQ(entryNamed(info, "zz1")->macAddress.c_str(), "02-00-00-00-00-02");
}

TEST_F(AdapterList, TakesTheFirstOfTwoAddressesOnly) {
    MACInfo info;
    const MACEntry* entry = entryNamed(info, "zz0");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->ipAddress.c_str(), "10.1.1.1");
    EXPECT_STREQ(entry->ipMask.c_str(), "255.255.255.0");
    // Discovery takes the numbers, in host order, as they are.
    EXPECT_EQ(entry->ipv4Address, 0x0A010101u);
    EXPECT_EQ(entry->ipv4Mask, 0xFFFFFF00u);
}

TEST_F(AdapterList, AnAdapterWithoutIPv4ShowsZeros) {
    MACInfo info;
    for (const char* name : {"zz1", "aa0"}) {
        const MACEntry* entry = entryNamed(info, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_STREQ(entry->ipAddress.c_str(), "0.0.0.0") << name;
        EXPECT_STREQ(entry->ipMask.c_str(), "0.0.0.0") << name;
        EXPECT_EQ(entry->ipv4Address, 0u) << name;
        EXPECT_EQ(entry->ipv4Mask, 0u) << name;
    }
}

TEST_F(AdapterList, AnAddressUnderAnAliasLabelBelongsToItsAdapter) {
    MACInfo info;
    const MACEntry* entry = entryNamed(info, "aa1");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->ipAddress.c_str(), "10.3.3.3");
    EXPECT_STREQ(entry->ipMask.c_str(), "255.0.0.0");
}

TEST_F(AdapterList, ASocketIsTiedToTheAdapterOfALabelledAddress) {
    // Discovery and FORCEIP tie their socket to the adapter that carries the address; the label
    // "aa1:cam" names no device, the adapter aa1 does.
    platform::UdpSocket socket = platform::UdpSocket::open();
    ASSERT_TRUE(socket.isValid());
    EXPECT_TRUE(socket.bindToAdapter(0x0A030303, 0));
}

TEST_F(AdapterList, DescribesTheAdapterByItsDriver) {
    MACInfo info;
    const MACEntry* entry = entryNamed(info, "aa0");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->description.c_str(), "veth");
}

TEST_F(AdapterList, IsASnapshot) {
    MACInfo info;
    int before = info.entries.size();
    ASSERT_TRUE(run("ip link add mm0 type veth peer name mm1"));
    EXPECT_EQ(info.entries.size(), before);
    MACInfo later;
    EXPECT_EQ(later.entries.size(), before + 2);
    ASSERT_TRUE(run("ip link del mm0"));
}

}  // namespace
