// ICMP echo: one request to an IPv4 address, and the wait for the reply to exactly that request.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

enum class EchoResult {
    Reply,        // the destination answered this very request
    NoReply,      // no answer from the destination in time, or an ICMP error came back instead
    NoHandle,     // no echo handle (socket) could be made for this echo
    NoMemory,     // no buffer for the reply
};

// The system's echo facility, held for a series of echoes (a search over a subnet).
class IcmpEcho {
public:
    enum class OpenError {
        None,
        Unavailable,        // this system or process has no way to send an echo at all
        EntryPointMissing,  // the facility is there but incomplete (a library without its entry points)
    };

    IcmpEcho() = default;
    ~IcmpEcho();
    IcmpEcho(IcmpEcho&& other) noexcept;
    IcmpEcho& operator=(IcmpEcho&& other) noexcept;
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Makes the facility ready; on failure the object is not usable and error says why.
    static IcmpEcho open(OpenError& error);
    bool isOpen() const { return open_; }

    // Sends one echo request carrying payload to address (host byte order) and waits at most
    // timeoutMilliseconds. Only an echo reply that comes from that address and answers this request
    // counts as a Reply: ICMP errors (a local "host unreachable" included), replies meant for other
    // programs and late replies to earlier requests never do. Each echo has a handle of its own.
    EchoResult echo(uint32_t address, std::span<const uint8_t> payload, uint32_t timeoutMilliseconds);

private:
    bool open_ = false;
    // How echoes are sent here: an unprivileged ICMP datagram socket, or a raw ICMP socket.
    int kind_ = 0;
    // A per-process value that makes our raw echoes ours.
    uint16_t identifier_ = 0;
    uint16_t sequence_ = 0;
    // A library handle where the system keeps its echo facility in one.
    void* library_ = nullptr;
};

}  // namespace platform
