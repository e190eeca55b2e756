// The ICMP echo probe that tells whether an address is in use.
#pragma once

#include "platform/IcmpEcho.h"

#include <cstdint>

// Holds the system's echo facility for one search. Failures are thrown as plain int values:
//   -1  the echo facility cannot be had (on Linux: neither an ICMP datagram socket nor a raw one)
//   -2  the facility lacks one of its entry points (never on Linux)
//   -3  an echo handle (socket) cannot be made
//   -4  the reply buffer cannot be obtained
class Ping {
public:
    Ping();
    ~Ping();
    Ping(const Ping&) = delete;
    Ping& operator=(const Ping&) = delete;

    // One echo of 64 bytes of 0xAA to the address (host byte order); true when exactly this request
    // was answered by that address within the time-out.
    bool echo(uint32_t address, uint32_t timeoutMilliseconds);

    static constexpr int kUnavailable = -1;
    static constexpr int kEntryPointMissing = -2;
    static constexpr int kNoHandle = -3;
    static constexpr int kNoReplyBuffer = -4;

private:
    platform::IcmpEcho facility_;
};
