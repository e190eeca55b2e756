// The clock of a receive loop's periodic work (a stream's silence scan). On Linux no timer runs: the receive
// loop ends its own waits at its deadlines and does the work itself, so an idle stream costs no wake-ups. On
// Windows, whose waits are coarse, the system's 1 ms multimedia timer runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class PeriodicTimer;

class ReceiveTimer {
public:
    ReceiveTimer();
    ~ReceiveTimer();
    ReceiveTimer(const ReceiveTimer&) = delete;
    ReceiveTimer& operator=(const ReceiveTimer&) = delete;

    // Starts tick every periodMicroseconds where the system needs a timer for it; elsewhere starts nothing.
    // False when a timer was needed and could not be started.
    bool start(uint32_t periodMicroseconds, std::function<void()> tick);
    // Ends the timer after the tick in progress; waits for it. Must not be called from tick.
    void stop();
    // True where the receive loop itself must end its waits at its deadlines and run the work.
    static bool loopKeepsTime();

private:
    std::unique_ptr<PeriodicTimer> timer_;
};

}  // namespace platform
