// Windows only: IPv4 socket addresses to and from our endpoints (host byte order), for every socket of this layer.
#pragma once

#include "platform/Socket.h"

#include <winsock2.h>

namespace platform::win32 {

inline sockaddr_in toSockaddr(uint32_t address, uint16_t port) {
    // The address is a union here; its 32-bit member takes the whole of it.
    return sockaddr_in{.sin_family = AF_INET,
                       .sin_port = htons(port),
                       .sin_addr = {.S_un = {.S_addr = htonl(address)}},
                       .sin_zero = {}};
}

inline Endpoint toEndpoint(const sockaddr_in& sa) { return Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

}  // namespace platform::win32
