// POSIX (Linux) implementation of the adapter list. Type, flags, hardware address and driver come
// from requests on a socket, which answer for the caller's own network namespace; sysfs only adds
// the wireless mark and a driver name where it describes the same interface.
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
#include <net/if_arp.h>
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

bool describes(const std::string& netDir, const std::string& name, unsigned index) {
    return readFirstLine(netDir + "/" + name + "/ifindex") == std::to_string(index);
}

bool isWireless(const std::string& netDir, const std::string& name) {
    std::string base = netDir + "/" + name;
    return exists(base + "/wireless") || exists(base + "/phy80211");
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

const char* const kNetDir = "/sys/class/net";

ifreq requestFor(const std::string& name) {
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return request;
}

std::string ethtoolDriver(int fd, const std::string& name) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request = requestFor(name);
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(fd, SIOCETHTOOL, &request) != 0) return {};
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

// SIOCGIWNAME of <linux/wireless.h>, whose headers clash with <net/if.h>: wireless extensions
// answer it for wireless devices only. Its request has the size and layout of ifreq.
constexpr unsigned long kGetWirelessName = 0x8B01;

bool answersAsWireless(int fd, const std::string& name) {
    ifreq request = requestFor(name);
    return ::ioctl(fd, kGetWirelessName, &request) == 0;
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

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return adapters;
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0) addresses = nullptr;

    for (const auto& [index, name] : ordered) {
        ifreq request = requestFor(name);
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK) != 0) continue;
        request = requestFor(name);
        if (::ioctl(fd, SIOCGIFHWADDR, &request) != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER) continue;
        bool sysfsCurrent = sysfs::describes(kNetDir, name, index);
        if (answersAsWireless(fd, name) || (sysfsCurrent && sysfs::isWireless(kNetDir, name))) continue;

        Adapter adapter;
        adapter.name = name;
        for (size_t i = 0; i < adapter.hardwareAddress.size(); ++i)
            adapter.hardwareAddress[i] = static_cast<uint8_t>(request.ifr_hwaddr.sa_data[i]);
        adapter.description = ethtoolDriver(fd, name);
        if (adapter.description.empty() && sysfsCurrent) adapter.description = sysfs::driverName(kNetDir, name);
        if (adapter.description.empty()) adapter.description = name;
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
    ::close(fd);
    return adapters;
}

}  // namespace platform
