// Which interfaces count as Ethernet adapters, against a sysfs tree made by the test.
#include "platform/posix/SysfsNet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SysfsNet, WirelessMarkDriverAndStaleness) {
    char pattern[] = "/tmp/vexolift-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    fs::create_directories(root / "eth0");
    std::ofstream(root / "eth0" / "ifindex") << "2\n";
    fs::create_directories(root / "wlan0" / "wireless");
    fs::create_directories(root / "wlan1" / "phy80211");
    EXPECT_FALSE(platform::sysfs::isWireless(root, "eth0"));
    EXPECT_TRUE(platform::sysfs::isWireless(root, "wlan0"));
    EXPECT_TRUE(platform::sysfs::isWireless(root, "wlan1"));
    // sysfs of another namespace: the same name with another index is not this interface.
    EXPECT_TRUE(platform::sysfs::describes(root, "eth0", 2));
    EXPECT_FALSE(platform::sysfs::describes(root, "eth0", 3));
    EXPECT_FALSE(platform::sysfs::describes(root, "wlan0", 4));
    fs::create_directories(root / "drivers" / "e1000e");
    fs::create_directories(root / "eth0" / "device");
    fs::create_symlink(root / "drivers" / "e1000e", root / "eth0" / "device" / "driver");
    EXPECT_EQ(platform::sysfs::driverName(root, "eth0"), "e1000e");
    EXPECT_EQ(platform::sysfs::driverName(root, "wlan0"), "");
    fs::remove_all(root);
}

}  // namespace
