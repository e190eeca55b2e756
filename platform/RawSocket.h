// A raw IPv4 socket for IGMP membership messages.
#pragma once

#include "platform/UniqueHandle.h"

#include <cstdint>
#include <span>

namespace platform {

// A move-only owner of one raw IPv4 socket of protocol IGMP; the system adds the IP header.
class IgmpSocket {
public:
    IgmpSocket() = default;

    // A new socket, or an invalid one when the system refuses (raw sockets need privileges).
    static IgmpSocket open();
    bool isValid() const { return handle_.isValid(); }
    void close() { handle_.reset(); }
    // Sends the message to an address (host byte order); false when it could not be sent.
    bool sendTo(std::span<const uint8_t> message, uint32_t address);

private:
    explicit IgmpSocket(intptr_t handle) : handle_(handle) {}
    SocketHandle handle_;
};

}  // namespace platform
