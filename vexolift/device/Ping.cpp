// The ICMP echo probe on the platform's echo facility.
#include "device/Ping.h"

#include <array>

Ping::Ping() {
    platform::IcmpEcho::OpenError error = platform::IcmpEcho::OpenError::None;
    facility_ = platform::IcmpEcho::open(error);
    // Checked before isOpen, so a facility that lacks an entry point is thrown as -2 and not as
    // the general -1.
    if (error == platform::IcmpEcho::OpenError::EntryPointMissing) throw kEntryPointMissing;
    if (!facility_.isOpen()) throw kUnavailable;
}

Ping::~Ping() = default;

bool Ping::echo(uint32_t address, uint32_t timeoutMilliseconds) {
    std::array<uint8_t, 64> request;
    request.fill(0xAA);
    // Only a Reply counts as an answer; handle and memory failures are thrown as -3 and -4, not
    // reported as silence.
    switch (facility_.echo(address, request, timeoutMilliseconds)) {
        case platform::EchoResult::Reply: return true;
        case platform::EchoResult::NoReply: return false;
        case platform::EchoResult::NoHandle: throw kNoHandle;
        case platform::EchoResult::NoMemory: throw kNoReplyBuffer;
    }
    // Reached only for a result outside the four cases; it counts as no reply.
    return false;
}
