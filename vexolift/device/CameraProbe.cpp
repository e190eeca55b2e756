// Asking a camera whether it is still there, without a session: the reboot wants to see it go down.
#include "device/CameraContainer.h"

#include "device/GvcpPackets.h"
#include "platform/Socket.h"
#include "platform/Time.h"

ProbeAnswer Camera::probe(uint32_t timeoutMicroseconds) {
    platform::UdpSocket socket = platform::UdpSocket::open();
    if (!socket.isValid() || !socket.setBroadcast(true) || !socket.bindToAdapter(adapterIP, 0))
        return ProbeAnswer::Failed;
    // A camera outside the adapter's subnet is reached by broadcast only, as discovery reaches it.
    const bool inSubnet = (currentIP & adapterMask) == (adapterIP & adapterMask);
    const auto command = gvcp::buildDiscoveryCommand();
    if (socket.sendTo(command, {inSubnet ? currentIP : gvcp::kBroadcast, gvcp::kPort}) < 0) return ProbeAnswer::Failed;

    const int64_t deadline = platform::monotonicMicroseconds() + timeoutMicroseconds;
    uint8_t buffer[gvcp::kReceiveBufferSize];
    for (;;) {
        const int64_t left = deadline - platform::monotonicMicroseconds();
        if (left <= 0) return ProbeAnswer::None;
        const platform::WaitResult wait = socket.waitReadable(static_cast<uint32_t>(left));
        if (wait == platform::WaitResult::Failed) return ProbeAnswer::Failed;
        if (wait == platform::WaitResult::Timeout) return ProbeAnswer::None;
        const platform::Received received = socket.receiveFrom(buffer);
        if (received.status != platform::ReceiveStatus::Ok || received.truncated) continue;
        // Other cameras answer a broadcast too; only an answer about ours counts.
        switch (gvcp::classifyProbeAnswer(std::span<const uint8_t>(buffer, received.length), macHigh, macLow,
                                          currentIP)) {
            case gvcp::ProbeMatch::Same: return ProbeAnswer::Same;
            case gvcp::ProbeMatch::Other: return ProbeAnswer::Other;
            case gvcp::ProbeMatch::None: break;
        }
    }
}
