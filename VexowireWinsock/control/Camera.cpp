// The exchange on a camera handle: lock, receive timeout, command buffer, the attempt loop on the socket.
#include "VexowireWinsock/control/Camera.h"

#include "VexowireWinsock/control/Exchange.h"
#include "VexowireWinsock/control/Gvcp.h"
#include "platform/Time.h"

#include <algorithm>
#include <new>

namespace vexowire {

namespace {

// The attempt loop's view of the handle's socket.
class SocketLink {
public:
    // Adapts the handle's UDP socket to the send, receive and clock calls that runExchange
    // expects.
    SocketLink(platform::UdpSocket& socket, platform::Endpoint device) : socket_(socket), device_(device) {}

    // The send result is dropped. A send that fails shows up as an attempt that gets no
    // acknowledge.
    void send(std::span<const uint8_t> datagram) { (void)socket_.sendTo(datagram, device_); }

    // Without a wait, this goes straight to receiveFrom, which blocks for the socket's receive
    // timeout. With a wait, it first waits for readability against the attempt's remaining time.
    LinkReceived receive(std::span<uint8_t> buffer, std::optional<int64_t> waitMicroseconds) {
        if (waitMicroseconds) {
            // The rest of an attempt that was interrupted by a datagram not meant for us.
            int64_t left = *waitMicroseconds;
            for (;;) {
                // Waits longer than 32 bits allow are split. Example: 5,000,000,000 becomes
                // 4,294,967,295 and then the rest.
                const int64_t chunk = std::min<int64_t>(left, UINT32_MAX);
                const platform::WaitResult ready = socket_.waitReadable(static_cast<uint32_t>(chunk));
                if (ready == platform::WaitResult::Ready) break;
                if (ready == platform::WaitResult::Failed) return {LinkStatus::Failed, 0, false};
                left -= chunk;
                if (left <= 0) return {LinkStatus::Timeout, 0, false};
            }
        }
        // This is reached only after readiness or with no wait given.
        platform::Received r = socket_.receiveFrom(buffer);
        LinkStatus status = r.status == platform::ReceiveStatus::Ok        ? LinkStatus::Ok
                            : r.status == platform::ReceiveStatus::Timeout ? LinkStatus::Timeout
                                                                           : LinkStatus::Failed;
        return {status, r.length, r.truncated};
    }

    int64_t nowMicroseconds() { return platform::monotonicMicroseconds(); }

private:
    platform::UdpSocket& socket_;
    platform::Endpoint device_;
};

}  // namespace

Vexowire_RETURN transport(VexowireCamera& camera, uint16_t command, uint16_t payloadLength, const void* payload,
                          uint16_t acknowledgeSize, void* acknowledgeBuffer, int32_t attempts,
                          int32_t timeoutMilliseconds) {
    // Holding the lock for the whole exchange keeps the request id, the command buffer and the
    // socket timeout consistent between threads.
    std::lock_guard<std::mutex> guard(camera.lock);

    // A timeout of 0 or less becomes 0. timeoutSet starts empty, so the first exchange always sets
    // the socket timeout.
    const uint32_t timeout = timeoutMilliseconds > 0 ? static_cast<uint32_t>(timeoutMilliseconds) : 0;
    if (camera.timeoutSet != timeout) {
        if (!camera.socket.setReceiveTimeout(timeout)) return Vexowire_ERROR_TIMEOUT_NOT_SET;
        camera.timeoutSet = timeout;
    }

    const size_t size = kGvcpHeaderSize + payloadLength;
    try {
        // Resizing reuses the buffer kept from earlier exchanges; only growth can throw.
        camera.command.resize(size);
    } catch (const std::bad_alloc&) {
        return Vexowire_ERROR_NO_MEMORY;
    }
    // The acknowledge flag is set exactly when an acknowledge is to be awaited.
    const CommandHeader header{acknowledgeSize != 0, command, payloadLength, camera.requestId};
    std::span<const uint8_t> payloadBytes;
    // A null payload leaves the span empty.
    if (payload != nullptr) payloadBytes = {static_cast<const uint8_t*>(payload), payloadLength};
    encodeCommand(camera.command, header, payloadBytes);

    SocketLink link(camera.socket, camera.device);
    const ExchangeRequest request{std::span<const uint8_t>(camera.command.data(), size),
                                  command,
                                  camera.requestId,
                                  acknowledgeSize,
                                  static_cast<uint8_t*>(acknowledgeBuffer),
                                  attempts,
                                  timeout};
    const Vexowire_RETURN result = runExchange(link, request);
    // The id advances after every exchange, whatever its result. Every attempt within this
    // exchange used the same id.
    camera.requestId = nextRequestId(camera.requestId);
    return result;
}

}  // namespace vexowire
