// POSIX implementation of the raw IGMP socket.
#include "platform/RawSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

IgmpSocket::~IgmpSocket() { close(); }

IgmpSocket::IgmpSocket(IgmpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

IgmpSocket& IgmpSocket::operator=(IgmpSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

IgmpSocket IgmpSocket::open() { return IgmpSocket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_IGMP)); }

void IgmpSocket::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

bool IgmpSocket::sendTo(std::span<const uint8_t> message, uint32_t address) {
    if (handle_ < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    const ssize_t n = ::sendto(static_cast<int>(handle_), message.data(), message.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(message.size());
}

}  // namespace platform
