// Windows implementation of the UDP socket facility on Winsock 2.
#include "platform/Socket.h"

#include "platform/Time.h"
#include "platform/win32/ReceiveSkippingReports.h"
#include "platform/win32/SocketAddress.h"

#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

namespace platform {

namespace {

SOCKET native(const SocketHandle& handle) { return static_cast<SOCKET>(handle.get()); }

using win32::toEndpoint;
using win32::toSockaddr;

// The receive timeout the socket holds now, in milliseconds (0: none).
DWORD receiveTimeoutOf(SOCKET socket) {
    DWORD milliseconds = 0;
    int length = sizeof milliseconds;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&milliseconds), &length) != 0) return 0;
    return milliseconds;
}

}  // namespace

UdpSocket UdpSocket::open() {
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return UdpSocket();
    // Winsock reports an ICMP port unreachable, caused by an earlier send to a closed port, as
    // WSAECONNRESET on the next receive. One socket talks to many cameras (discovery, forcing), so
    // a closed port on one camera must not fail the wait for another: we switch the report off, and
    // receiveFrom passes over one that slips through.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return UdpSocket(static_cast<intptr_t>(s));
}

bool UdpSocket::setBroadcast(bool on) {
    BOOL value = on ? TRUE : FALSE;
    return ::setsockopt(native(handle_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
}

bool UdpSocket::setReceiveBufferSize(int bytes) {
    return ::setsockopt(native(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) ==
           0;
}

int UdpSocket::growReceiveBuffer(int bytes) {
    // Winsock has no system limit to pass: the size asked for is the size given.
    (void)setReceiveBufferSize(bytes);
    int granted = 0;
    int length = sizeof granted;
    return ::getsockopt(native(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length) == 0
               ? granted
               : -1;
}

bool UdpSocket::setReceiveTimeout(uint32_t milliseconds) {
    DWORD value = milliseconds;
    return ::setsockopt(native(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
}

bool UdpSocket::setBlocking(bool on) {
    u_long nonBlocking = on ? 0 : 1;
    return ::ioctlsocket(native(handle_), FIONBIO, &nonBlocking) == 0;
}

bool UdpSocket::bind(uint32_t address, uint16_t port) {
    sockaddr_in sa = toSockaddr(address, port);
    return ::bind(native(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool UdpSocket::bindToAdapter(uint32_t adapterAddress, uint16_t port) {
    // Windows hands a socket bound to the adapter's unicast address the datagrams sent to
    // 255.255.255.255 on that adapter too, and sends its broadcasts out of that adapter only.
    return bind(adapterAddress, port);
}

int UdpSocket::sendTo(std::span<const uint8_t> bytes, Endpoint to) {
    sockaddr_in sa = toSockaddr(to.address, to.port);
    const int n = ::sendto(native(handle_), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                           0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return n == SOCKET_ERROR ? -1 : n;
}

Received UdpSocket::receiveFrom(std::span<uint8_t> buffer) {
    const SOCKET s = native(handle_);
    const auto receiveOnce = [&] {
        win32::RawReceive raw;
        sockaddr_in sa{};
        int saLength = sizeof sa;
        const int n = ::recvfrom(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&sa), &saLength);
        const int error = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
        if (n != SOCKET_ERROR || error == WSAEMSGSIZE) {
            raw.outcome = n == SOCKET_ERROR ? win32::RawOutcome::Truncated : win32::RawOutcome::Datagram;
            raw.length = n == SOCKET_ERROR ? buffer.size() : static_cast<size_t>(n);
            raw.from = toEndpoint(sa);
        } else if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) {
            raw.outcome = win32::RawOutcome::Timeout;
        } else if (error == WSAEINTR) {
            raw.outcome = win32::RawOutcome::Interrupted;
        } else if (error == WSAECONNRESET || error == WSAENETRESET) {
            raw.outcome = win32::RawOutcome::PeerUnreachable;
        }
        return raw;
    };
    return win32::receiveSkippingReports(
        receiveOnce, [this](uint32_t microseconds) { return waitReadable(microseconds); }, monotonicMicroseconds,
        receiveTimeoutOf(s), buffer.size());
}

WaitResult UdpSocket::waitReadable(uint32_t timeoutMicroseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(handle_), &readable);
    timeval tv{};
    tv.tv_sec = static_cast<long>(timeoutMicroseconds / 1000000);
    tv.tv_usec = static_cast<long>(timeoutMicroseconds % 1000000);
    const int n = ::select(0, &readable, nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return WaitResult::Failed;
    return n == 0 ? WaitResult::Timeout : WaitResult::Ready;
}

// Winsock has no filter on a socket: the stream keeps taking datagrams from it.
bool UdpSocket::discardReceived() { return false; }
bool UdpSocket::keepReceived() { return true; }
// Winsock merges nothing on the way in.
bool UdpSocket::setReceiveOffload(bool on) { return !on; }

int UdpSocket::discardPending() {
    const SOCKET s = native(handle_);
    char scrap[1];
    int dropped = 0;
    // Bounded, so that a flood cannot hold us here.
    while (dropped < 4096) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval now{};
        if (::select(0, &readable, nullptr, nullptr, &now) != 1) break;
        // A datagram longer than the scrap is dropped all the same; a port-unreachable report is used up too.
        if (::recv(s, scrap, sizeof scrap, 0) == SOCKET_ERROR) {
            const int error = ::WSAGetLastError();
            if (error != WSAEMSGSIZE && error != WSAECONNRESET) break;
        }
        ++dropped;
    }
    return dropped;
}

Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in sa{};
    int length = sizeof sa;
    if (::getsockname(native(handle_), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return {};
    return toEndpoint(sa);
}

bool startSocketLayer() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        ::WSACleanup();
        return false;
    }
    return true;
}

void stopSocketLayer() { ::WSACleanup(); }

}  // namespace platform

namespace platform {

bool UdpSocket::setReuseAddress(bool on) {
    BOOL value = on ? TRUE : FALSE;
    return ::setsockopt(native(handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
}

bool UdpSocket::joinMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(native(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                        sizeof request) == 0;
}

void UdpSocket::shutdownReceive() {
    if (!handle_.isValid()) return;
    // Winsock may leave a receive that already waits on an unconnected datagram socket blocked after a
    // shutdown. An empty datagram of our own wakes it (receivers ignore empty datagrams); the batch
    // receive's bounded wait covers one that went to another socket sharing the port.
    const Endpoint local = localEndpoint();
    if (local.port != 0) {
        const sockaddr_in self = toSockaddr(local.address != 0 ? local.address : INADDR_LOOPBACK, local.port);
        (void)::sendto(native(handle_), "", 0, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    }
    ::shutdown(native(handle_), SD_RECEIVE);
}

uint32_t localAddressTowards(uint32_t remote) {
    // Connecting a datagram socket sends nothing; it only asks the routing table for the way and the source.
    const SOCKET fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd == INVALID_SOCKET) return 0;
    sockaddr_in to = toSockaddr(remote, 9);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    uint32_t address = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        address = ntohl(local.sin_addr.s_addr);
    ::closesocket(fd);
    return address;
}

}  // namespace platform
