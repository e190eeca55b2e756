// The receive thread's pass: a wait bounded by the silence deadline, the batch into the assembler, the scan on
// silence and the short pause after a short batch.
#include "VexowireWinsock/stream/ReceiveLoop.h"

#include <algorithm>

namespace vexowire {

ReceiveOutcome ReceiveLoop::step(const std::atomic<bool>& closing) {
    const int64_t timeout = policy_.keepsTime ? std::max<int64_t>(0, silence_.deadline() - source_.now()) : -1;
    const int count = source_.receive(timeout);
    if (count < 0) return ReceiveOutcome::Failed;
    if (count == 0) {
        if (policy_.keepsTime && silence_.due(source_.now())) {
            std::lock_guard<std::mutex> guard(stateLock_);
            assembler_.resendScan();
        }
        return ReceiveOutcome::Idle;
    }
    wakeUps_.fetch_add(1, std::memory_order_relaxed);
    uint64_t taken = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        for (int i = 0; i < count; ++i) {
            const std::span<const uint8_t> datagram = source_.datagram(static_cast<size_t>(i));
            if (datagram.empty()) continue;
            ++taken;
            assembler_.onDatagram(datagram);
            if (closing.load(std::memory_order_relaxed)) break;
        }
    }
    datagrams_.fetch_add(taken, std::memory_order_relaxed);
    const int64_t now = source_.now();
    silence_.heard(now);
    if (policy_.gatherMicroseconds > 0 && count >= policy_.leastBatch && count < policy_.shortBatch &&
        !closing.load(std::memory_order_relaxed))
        source_.pause(std::min(policy_.gatherMicroseconds, silence_.deadline() - now));
    return ReceiveOutcome::Received;
}

}  // namespace vexowire
