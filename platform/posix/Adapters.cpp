// POSIX (Linux) implementation of the adapter list: sysfs for the type, netlink-backed
// getifaddrs for the addresses, the ethtool request for the driver name.
#include "platform/Adapters.h"

#include "platform/posix/SysfsNet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace sysfs {

namespace {

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool isEthernetInterface(const std::string& netDir, const std::string& name) {
    std::string base = netDir + "/" + name;
    if (readFirstLine(base + "/type") != "1") return false;  // ARPHRD_ETHER; loopback is 772
    if (exists(base + "/wireless") || exists(base + "/phy80211")) return false;
    return true;
}

std::string driverName(const std::string& netDir, const std::string& name) {
    char target[4096];
    ssize_t n = ::readlink((netDir + "/" + name + "/device/driver").c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

}  // namespace sysfs

namespace {

// Virtual devices (veth, bridges) have no device link; ethtool still names their driver.
std::string ethtoolDriver(const std::string& name) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    std::string driver;
    if (::ioctl(fd, SIOCETHTOOL, &request) == 0) driver.assign(info.driver, strnlen(info.driver, sizeof info.driver));
    ::close(fd);
    return driver;
}

bool readHardwareAddress(const std::string& name, std::array<uint8_t, 6>& address) {
    std::string text = sysfs::readFirstLine("/sys/class/net/" + name + "/address");
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) return false;
    for (int i = 0; i < 6; ++i) address[static_cast<size_t>(i)] = static_cast<uint8_t>(b[i]);
    return true;
}

// An address entry belongs to the interface when its label is the name or "name:alias".
bool labelOf(const char* label, const std::string& name) {
    size_t n = name.size();
    return std::strncmp(label, name.c_str(), n) == 0 && (label[n] == '\0' || label[n] == ':');
}

}  // namespace

std::vector<Adapter> listEthernetAdapters() {
    std::vector<Adapter> adapters;
    struct if_nameindex* interfaces = ::if_nameindex();
    if (interfaces == nullptr) return adapters;
    std::vector<std::pair<unsigned, std::string>> ordered;
    for (struct if_nameindex* it = interfaces; it->if_index != 0 && it->if_name != nullptr; ++it)
        ordered.emplace_back(it->if_index, it->if_name);
    ::if_freenameindex(interfaces);
    std::sort(ordered.begin(), ordered.end());

    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0) addresses = nullptr;

    for (const auto& [index, name] : ordered) {
        if (!sysfs::isEthernetInterface("/sys/class/net", name)) continue;
        Adapter adapter;
        adapter.name = name;
        adapter.description = sysfs::driverName("/sys/class/net", name);
        if (adapter.description.empty()) adapter.description = ethtoolDriver(name);
        if (adapter.description.empty()) adapter.description = name;
        readHardwareAddress(name, adapter.hardwareAddress);
        // getifaddrs reports an interface's IPv4 addresses in the kernel's order, primary first.
        for (ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
            if (!labelOf(a->ifa_name, name)) continue;
            adapter.hasIPv4 = true;
            adapter.ipv4Address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if (a->ifa_netmask != nullptr)
                adapter.ipv4Mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
            break;
        }
        adapters.push_back(adapter);
    }
    if (addresses != nullptr) ::freeifaddrs(addresses);
    return adapters;
}

}  // namespace platform
