// The camera handle behind the opaque VexowireCamera pointer, and the exchange on it.
#pragma once

#include "VexowireWinsock/VexowireWinsock.h"
#include "platform/Socket.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct VexowireCamera {
    platform::UdpSocket socket;  // never bound: the system picks the local port at the first send
    platform::Endpoint device;
    uint16_t requestId = 1;
    std::mutex lock;  // held for a whole exchange, resends and waits included
    // Reused between exchanges; guarded by the lock.
    std::vector<uint8_t> command;
    // The receive timeout last set on the socket, so that an unchanged one is not set again.
    std::optional<uint32_t> timeoutSet;
};

namespace vexowire {

// One command/acknowledge exchange under the handle's lock; arguments as GVCPTransportEx takes them
// after their 16-bit fields have been cut to size.
Vexowire_RETURN transport(VexowireCamera& camera, uint16_t command, uint16_t payloadLength, const void* payload,
                          uint16_t acknowledgeSize, void* acknowledgeBuffer, int32_t attempts,
                          int32_t timeoutMilliseconds);

}  // namespace vexowire
