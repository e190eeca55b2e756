// One pass of a stream's receive thread written against a small source interface (receive with a bounded wait,
// a clock, a pause), so that its waits, its silence scan and its pauses are tested with an injected clock.
#pragma once

#include "VexowireWinsock/stream/FrameAssembler.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace vexowire {

// The camera went silent this long: receiving frames count as incomplete and are asked for again.
inline constexpr int64_t kSilenceMicroseconds = 40000;

// When the last datagram came, and whether the silence scan is due. The receive thread notes arrivals and,
// where it keeps time itself, asks; elsewhere a timer thread asks, so the time is atomic (a lost update only
// shifts a scan).
class SilenceWatch {
public:
    explicit SilenceWatch(int64_t now) : last_(now) {}
    void heard(int64_t now) { last_.store(now, std::memory_order_relaxed); }
    // True once 40 ms have passed without a datagram; the count then starts again, as after a datagram.
    bool due(int64_t now) {
        if (now - last_.load(std::memory_order_relaxed) < kSilenceMicroseconds) return false;
        last_.store(now, std::memory_order_relaxed);
        return true;
    }
    int64_t deadline() const { return last_.load(std::memory_order_relaxed) + kSilenceMicroseconds; }

private:
    std::atomic<int64_t> last_;
};

class ReceiveSource {
public:
    virtual ~ReceiveSource() = default;
    // Waits at most timeoutMicroseconds (-1: as long as the system's wait goes) and takes what came: how many
    // datagrams, 0 for none, -1 when the receive failed.
    virtual int receive(int64_t timeoutMicroseconds) = 0;
    // Datagram i of the last receive; empty when it is not accepted (longer than its slot, or empty).
    virtual std::span<const uint8_t> datagram(size_t index) = 0;
    virtual int64_t now() = 0;  // microseconds
    virtual void pause(int64_t microseconds) = 0;
};

struct ReceivePolicy {
    // The loop ends its waits at the silence deadline and runs the scan itself (no timer thread does).
    bool keepsTime = true;
    // After a batch of at least leastBatch and fewer than shortBatch datagrams, pause this long (never past the
    // silence deadline) so that the next wake-up finds more waiting; 0: no pause.
    int64_t gatherMicroseconds = 0;
    int leastBatch = 2;
    int shortBatch = 8;
};

enum class ReceiveOutcome { Received, Idle, Failed };

class ReceiveLoop {
public:
    ReceiveLoop(ReceiveSource& source, FrameAssembler& assembler, std::mutex& stateLock, SilenceWatch& silence,
                ReceivePolicy policy)
        : source_(source), assembler_(assembler), stateLock_(stateLock), silence_(silence), policy_(policy) {}

    // One wait and what it brought. closing is looked at between datagrams, so that a close is not held up by
    // a long batch.
    ReceiveOutcome step(const std::atomic<bool>& closing);

    uint64_t datagrams() const { return datagrams_.load(std::memory_order_relaxed); }
    uint64_t wakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

private:
    ReceiveSource& source_;
    FrameAssembler& assembler_;
    std::mutex& stateLock_;
    SilenceWatch& silence_;
    const ReceivePolicy policy_;
    // Read by other threads (the benchmark, the tests) while the loop runs.
    std::atomic<uint64_t> datagrams_{0}, wakeUps_{0};
};

}  // namespace vexowire
