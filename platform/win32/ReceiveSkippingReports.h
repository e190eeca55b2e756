// Windows only: one receive that passes over the ICMP reports Winsock hands to UDP sockets, apart from
// the socket calls so that tests can drive it with scripted receives and a clock of their own.
#pragma once

#include "platform/Socket.h"

#include <cstdint>

namespace platform::win32 {

// What one recvfrom came to.
enum class RawOutcome {
    Datagram,         // length bytes from `from`
    Truncated,        // a datagram longer than the buffer (WSAEMSGSIZE)
    Timeout,          // the receive timeout passed, or nothing waits on a non-blocking socket
    Interrupted,      // WSAEINTR: try again
    PeerUnreachable,  // WSAECONNRESET/WSAENETRESET: the ICMP report of an earlier send, no datagram
    Failed,
};

struct RawReceive {
    RawOutcome outcome = RawOutcome::Failed;
    size_t length = 0;
    Endpoint from;
};

// Winsock reports the ICMP port unreachable that an earlier send to a closed port caused as an
// error of the next receive. A socket that talks to several cameras (discovery, forcing an address)
// would then fail the wait for one camera because another one's port is closed. So a report is
// neither a datagram nor a failure: the receive goes on waiting for a datagram, but never beyond
// the socket's receive timeout (0: none) counted from its start.
//   receiveOnce() -> RawReceive; waitReadable(microseconds) -> WaitResult; now() -> microseconds.
template <class ReceiveOnce, class WaitReadable, class Now>
Received receiveSkippingReports(ReceiveOnce&& receiveOnce, WaitReadable&& waitReadable, Now&& now,
                                uint32_t timeoutMilliseconds, size_t bufferSize) {
    Received result;
    const int64_t deadline = now() + int64_t{timeoutMilliseconds} * 1000;
    for (;;) {
        const RawReceive raw = receiveOnce();
        switch (raw.outcome) {
            case RawOutcome::Datagram:
            case RawOutcome::Truncated:
                result.status = ReceiveStatus::Ok;
                result.truncated = raw.outcome == RawOutcome::Truncated;
                // Windows does not tell how long a datagram that did not fit was: longer than the buffer.
                result.length = result.truncated ? bufferSize + 1 : raw.length;
                result.from = raw.from;
                return result;
            case RawOutcome::Timeout:
                result.status = ReceiveStatus::Timeout;
                return result;
            case RawOutcome::Failed:
                result.status = ReceiveStatus::Failed;
                return result;
            case RawOutcome::Interrupted:
                continue;
            case RawOutcome::PeerUnreachable:
                break;
        }
        if (timeoutMilliseconds == 0) continue;
        const int64_t left = deadline - now();
        if (left <= 0 || waitReadable(static_cast<uint32_t>(left)) != WaitResult::Ready) {
            result.status = ReceiveStatus::Timeout;
            return result;
        }
    }
}

}  // namespace platform::win32
