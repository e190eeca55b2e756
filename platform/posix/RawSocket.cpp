// POSIX implementation of the raw IGMP socket.
#include "platform/RawSocket.h"

#include "platform/posix/SocketAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// Opens a raw IPv4 socket for IGMP, closed on exec, and sends each message whole to an address
// with port 0. sendTo returns false for an invalid handle and for any send shorter than the
// message.
IgmpSocket IgmpSocket::open() { return IgmpSocket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_IGMP)); }

bool IgmpSocket::sendTo(std::span<const uint8_t> message, uint32_t address) {
    if (!handle_.isValid()) return false;
    const sockaddr_in to = posix::toSockaddr(address, 0);
    const ssize_t n = ::sendto(static_cast<int>(handle_.get()), message.data(), message.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(message.size());
}

}  // namespace platform
