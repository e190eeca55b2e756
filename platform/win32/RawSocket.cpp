// Windows implementation of the raw IGMP socket on Winsock 2 (raw sockets need an administrator).
#include "platform/RawSocket.h"

#include "platform/win32/SocketAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

// A failed socket call returns a default-constructed IgmpSocket rather than throwing.
IgmpSocket IgmpSocket::open() {
    const SOCKET s = ::socket(AF_INET, SOCK_RAW, IPPROTO_IGMP);
    if (s == INVALID_SOCKET) return IgmpSocket();
    return IgmpSocket(static_cast<intptr_t>(s));
}

bool IgmpSocket::sendTo(std::span<const uint8_t> message, uint32_t address) {
    if (!handle_.isValid()) return false;
    // Raw IGMP has no ports, so the port is 0; toSockaddr turns the host-order address into
    // network order.
    const sockaddr_in to = win32::toSockaddr(address, 0);
    const int n = ::sendto(static_cast<SOCKET>(handle_.get()), reinterpret_cast<const char*>(message.data()),
                           static_cast<int>(message.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Only a send of the whole message counts: a short send or SOCKET_ERROR (-1) gives false.
    return n == static_cast<int>(message.size());
}

}  // namespace platform
