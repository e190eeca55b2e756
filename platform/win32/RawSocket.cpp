// Windows implementation of the raw IGMP socket on Winsock 2 (raw sockets need an administrator).
#include "platform/RawSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

IgmpSocket IgmpSocket::open() {
    const SOCKET s = ::socket(AF_INET, SOCK_RAW, IPPROTO_IGMP);
    if (s == INVALID_SOCKET) return IgmpSocket();
    return IgmpSocket(static_cast<intptr_t>(s));
}

void IgmpSocket::close() {
    if (handle_ >= 0) {
        ::closesocket(static_cast<SOCKET>(handle_));
        handle_ = -1;
    }
}

bool IgmpSocket::sendTo(std::span<const uint8_t> message, uint32_t address) {
    if (handle_ < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    const int n = ::sendto(static_cast<SOCKET>(handle_), reinterpret_cast<const char*>(message.data()),
                           static_cast<int>(message.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<int>(message.size());
}

}  // namespace platform
