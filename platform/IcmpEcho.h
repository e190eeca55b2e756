// ICMP echo: one request to an IPv4 address, and the wait for the reply to exactly that request.
#pragma once

#include <cstdint>
#include <memory>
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

    IcmpEcho();
    ~IcmpEcho();
    IcmpEcho(IcmpEcho&& other) noexcept;
    IcmpEcho& operator=(IcmpEcho&& other) noexcept;
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Makes the facility ready; on failure the object is not usable and error says why.
    static IcmpEcho open(OpenError& error);
    bool isOpen() const { return state_ != nullptr; }

    // Sends one echo request carrying payload to address (host byte order) and waits at most
    // timeoutMilliseconds. Only an echo reply that comes from that address and answers this request
    // counts as a Reply: ICMP errors (a local "host unreachable" included), replies meant for other
    // programs and late replies to earlier requests never do. Each echo has a handle of its own.
    EchoResult echo(uint32_t address, std::span<const uint8_t> payload, uint32_t timeoutMilliseconds);

private:
    // What each system holds for its echoes; none until the facility is open.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
