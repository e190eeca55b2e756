// A periodic timer that runs a function every period: on Linux a thread of its own on absolute deadlines, on
// Windows the system's multimedia timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class PeriodicTimer {
public:
    PeriodicTimer();
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Runs tick every periodMicroseconds at time-critical priority where the process may have it. Deadlines
    // are absolute, so a late tick does not shift the ones after it; ticks missed by more than a few periods
    // are dropped rather than run in a burst. False when the thread could not be started.
    bool start(uint32_t periodMicroseconds, std::function<void()> tick);
    // Ends the thread after the tick in progress; waits for it. Must not be called from tick.
    void stop();

private:
    // What each system keeps for its ticks (a thread, or the system's timer), at one address for its life.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
