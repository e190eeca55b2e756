// The attempt loop of one GVCP exchange, written against a link (send, receive, clock) so that
// tests can drive it with a scripted link and a clock of their own.
#pragma once

#include "VexowireWinsock/control/Gvcp.h"
#include "VexowireWinsock/VexowireWinsock.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace vexowire {

enum class LinkStatus { Ok, Timeout, Failed };

struct LinkReceived {
    LinkStatus status = LinkStatus::Failed;
    size_t length = 0;       // the datagram's real size
    bool truncated = false;  // longer than the buffer: a failed receive
};

struct ExchangeRequest {
    std::span<const uint8_t> datagram;  // the encoded command, sent unchanged on every attempt
    uint16_t command = 0;
    uint16_t requestId = 0;
    uint16_t acknowledgeSize = 0;
    uint8_t* acknowledgeBuffer = nullptr;
    int32_t attempts = 0;
    uint32_t timeoutMilliseconds = 0;  // 0: each receive waits without limit
};

// A Link offers:
//   void send(std::span<const uint8_t> datagram);
//   LinkReceived receive(std::span<uint8_t> buffer, std::optional<int64_t> waitMicroseconds);
//     with no wait given it waits as long as the attempt's timeout (set on the link beforehand);
//   int64_t nowMicroseconds();
//
// Each attempt sends the command once and then listens until its own deadline, measured from
// that send. Datagrams that are not ours are passed over without a new send, but they do not
// extend the attempt: a peer that keeps sending them cannot hold the caller beyond
// attempts x timeout.
template <class Link>
Vexowire_RETURN runExchange(Link& link, const ExchangeRequest& request) {
    std::array<uint8_t, kAcknowledgeBufferSize> buffer;
    const bool limited = request.timeoutMilliseconds != 0;
    for (int32_t attempt = 0; attempt < request.attempts; ++attempt) {
        link.send(request.datagram);
        if (request.acknowledgeSize == 0) return Vexowire_OK;
        const int64_t deadline = link.nowMicroseconds() + int64_t{request.timeoutMilliseconds} * 1000;
        std::optional<int64_t> wait;  // the first receive waits the socket's full timeout
        for (;;) {
            LinkReceived received = link.receive(buffer, wait);
            if (received.status != LinkStatus::Ok || received.truncated || received.length > buffer.size())
                break;
            const std::span<const uint8_t> datagram(buffer.data(), received.length);
            const AcknowledgeCheck check = checkAcknowledge(datagram, request.command, request.requestId,
                                                            request.acknowledgeSize,
                                                            request.acknowledgeBuffer != nullptr);
            switch (check.verdict) {
            case AcknowledgeVerdict::NotOurs:
                break;
            case AcknowledgeVerdict::WrongAnswer:
                return Vexowire_ERROR_WRONG_ANSWER;
            case AcknowledgeVerdict::LengthMismatch:
                return Vexowire_ERROR_LENGTH_MISMATCH;
            case AcknowledgeVerdict::TooLong:
                return Vexowire_ERROR_ACKNOWLEDGE_TOO_LONG;
            case AcknowledgeVerdict::NoBuffer:
                return Vexowire_ERROR_NO_ACKNOWLEDGE_BUFFER;
            case AcknowledgeVerdict::Accepted:
                if (check.header.length != 0)
                    std::memcpy(request.acknowledgeBuffer, buffer.data() + kGvcpHeaderSize, check.header.length);
                return static_cast<Vexowire_RETURN>(check.header.status);
            }
            if (limited) {
                const int64_t remaining = deadline - link.nowMicroseconds();
                if (remaining <= 0) break;
                wait = remaining;
            }
        }
    }
    return Vexowire_ERROR_NO_ACKNOWLEDGE;
}

}  // namespace vexowire
