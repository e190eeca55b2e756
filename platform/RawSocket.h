// A raw IPv4 socket for IGMP membership messages.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A move-only owner of one raw IPv4 socket of protocol IGMP; the system adds the IP header.
class IgmpSocket {
public:
    IgmpSocket() = default;
    ~IgmpSocket();
    IgmpSocket(IgmpSocket&& other) noexcept;
    IgmpSocket& operator=(IgmpSocket&& other) noexcept;
    IgmpSocket(const IgmpSocket&) = delete;
    IgmpSocket& operator=(const IgmpSocket&) = delete;

    // A new socket, or an invalid one when the system refuses (raw sockets need privileges).
    static IgmpSocket open();
    bool isValid() const { return handle_ >= 0; }
    void close();
    // Sends the message to an address (host byte order); false when it could not be sent.
    bool sendTo(std::span<const uint8_t> message, uint32_t address);

private:
    explicit IgmpSocket(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = -1;
};

}  // namespace platform
