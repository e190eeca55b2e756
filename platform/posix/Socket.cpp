// POSIX implementation of the UDP socket facility.
#include "platform/Socket.h"

#include "platform/posix/MergedDatagram.h"
#include "platform/posix/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using posix::toEndpoint;
using posix::toSockaddr;

// The name of the interface that carries the address, or empty.
std::string interfaceOf(uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string name;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (ntohl(sa->sin_addr.s_addr) == address) {
            // An address with a label ("eth0:1") belongs to the device before the colon; the
            // label is no device a socket can be tied to.
            name = it->ifa_name;
            name = name.substr(0, name.find(':'));
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

}  // namespace

UdpSocket UdpSocket::open() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return UdpSocket(fd);
}

bool UdpSocket::setBroadcast(bool on) {
    int value = on ? 1 : 0;
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool UdpSocket::setReceiveBufferSize(int bytes) {
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

int UdpSocket::growReceiveBuffer(int bytes) {
    const int fd = static_cast<int>(handle_.get());
    // SO_RCVBUF is cut to net.core.rmem_max without a word; the forced size is not, where we may ask for it.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    return ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 ? granted : -1;
}

bool UdpSocket::setReceiveTimeout(uint32_t milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool UdpSocket::setBlocking(bool on) {
    int fd = static_cast<int>(handle_.get());
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool UdpSocket::bind(uint32_t address, uint16_t port) {
    sockaddr_in sa = toSockaddr(address, port);
    return ::bind(static_cast<int>(handle_.get()), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool UdpSocket::bindToAdapter(uint32_t adapterAddress, uint16_t port) {
    // Linux does not hand datagrams sent to 255.255.255.255 to a socket bound to a unicast
    // address, so we listen on the wildcard address and tie the socket to the adapter's device.
    std::string device = interfaceOf(adapterAddress);
    if (device.empty()) return bind(adapterAddress, port);
    if (::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                     static_cast<socklen_t>(device.size() + 1)) != 0)
        return false;
    return bind(0, port);
}

int UdpSocket::sendTo(std::span<const uint8_t> bytes, Endpoint to) {
    sockaddr_in sa = toSockaddr(to.address, to.port);
    ssize_t n = ::sendto(static_cast<int>(handle_.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return n < 0 ? -1 : static_cast<int>(n);
}

Received UdpSocket::receiveFrom(std::span<uint8_t> buffer) {
    Received result;
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    ssize_t n;
    do {
        // MSG_TRUNC makes the kernel tell the datagram's real length.
        n = ::recvfrom(static_cast<int>(handle_.get()), buffer.data(), buffer.size(), MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&sa), &saLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        result.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? ReceiveStatus::Timeout
                                                                  : ReceiveStatus::Failed;
        return result;
    }
    result.status = ReceiveStatus::Ok;
    result.length = static_cast<size_t>(n);
    result.truncated = result.length > buffer.size();
    result.from = toEndpoint(sa);
    return result;
}

WaitResult UdpSocket::waitReadable(uint32_t timeoutMicroseconds) {
    pollfd p{};
    p.fd = static_cast<int>(handle_.get());
    p.events = POLLIN;
    // Round up so that a short wait is not a busy poll.
    int timeoutMs = static_cast<int>((static_cast<uint64_t>(timeoutMicroseconds) + 999) / 1000);
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || (n > 0 && (p.revents & POLLNVAL))) return WaitResult::Failed;
    return n == 0 ? WaitResult::Timeout : WaitResult::Ready;
}

int UdpSocket::discardPending() {
    uint8_t scrap[1];
    int dropped = 0;
    // Bounded, so that a flood cannot hold us here.
    while (dropped < 4096) {
        const ssize_t n = ::recv(static_cast<int>(handle_.get()), scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ++dropped;
    }
    return dropped;
}

bool UdpSocket::discardReceived() {
    // A filter program of one step: keep none of the datagram.
    sock_filter none{BPF_RET | BPF_K, 0, 0, 0};
    const sock_fprog program{1, &none};
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

bool UdpSocket::keepReceived() {
    int unused = 0;
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0;
}

bool UdpSocket::setReceiveOffload(bool on) {
    int value = on ? 1 : 0;
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_UDP, gro::kUdpOption, &value, sizeof value) == 0;
}

Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(static_cast<int>(handle_.get()), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return {};
    return toEndpoint(sa);
}

bool startSocketLayer() { return true; }
void stopSocketLayer() {}

}  // namespace platform

namespace platform {

bool UdpSocket::setReuseAddress(bool on) {
    int value = on ? 1 : 0;
    return ::setsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

bool UdpSocket::joinMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(static_cast<int>(handle_.get()), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

void UdpSocket::shutdownReceive() {
    // Linux does not end a blocked receive when another thread closes the socket, but it does on shutdown,
    // even for an unconnected datagram socket (the call then reports ENOTCONN, and still does its work).
    if (handle_.isValid()) ::shutdown(static_cast<int>(handle_.get()), SHUT_RDWR);
}

uint32_t localAddressTowards(uint32_t remote) {
    // Connecting a datagram socket sends nothing; it only asks the routing table for the way and the source.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return 0;
    sockaddr_in to = toSockaddr(remote, 9);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    uint32_t address = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        address = ntohl(local.sin_addr.s_addr);
    ::close(fd);
    return address;
}

}  // namespace platform
