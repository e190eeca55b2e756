// A periodic timer that runs a function every period: on Linux a thread of its own on absolute deadlines, on
// Windows the system's multimedia timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace platform {

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Runs tick every periodMicroseconds at time-critical priority where the process may have it. Deadlines
    // are absolute, so a late tick does not shift the ones after it; ticks missed by more than a few periods
    // are dropped rather than run in a burst. False when the thread could not be started.
    bool start(uint32_t periodMicroseconds, std::function<void()> tick);
    // Ends the thread after the tick in progress; waits for it. Must not be called from tick.
    void stop();

private:
    void run();

    std::function<void()> tick_;
    uint32_t periodMicroseconds_ = 1000;
    std::atomic<bool> running_{false};
    // The thread that waits out the deadlines, where the system has no periodic timer of its own.
    std::thread thread_;
    // The system's periodic timer where it has one, and the ticks it is running now.
    uintptr_t systemTimer_ = 0;
    std::atomic<int> ticksRunning_{0};
};

}  // namespace platform
