// POSIX only: IPv4 socket addresses to and from our endpoints (host byte order), for every socket of this layer.
#pragma once

#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform::posix {

inline sockaddr_in toSockaddr(uint32_t address, uint16_t port) {
    return sockaddr_in{
        .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {.s_addr = htonl(address)}, .sin_zero = {}};
}

inline Endpoint toEndpoint(const sockaddr_in& sa) { return Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

}  // namespace platform::posix
