// Windows implementation of the periodic timer: a 1 ms multimedia timer of winmm.
#include "platform/PeriodicTimer.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <thread>

namespace platform {

namespace {

// The multimedia timer counts in milliseconds: shorter periods become 1 ms.
UINT periodMilliseconds(uint32_t periodMicroseconds) {
    const uint32_t milliseconds = (periodMicroseconds + 500) / 1000;
    return milliseconds == 0 ? 1 : milliseconds;
}

}  // namespace

struct PeriodicTimer::State {
    std::function<void()> tick;
    std::atomic<bool> running{false};
    // The system's timer while it runs, its period, and the ticks it is running now.
    UINT systemTimer = 0;
    UINT period = 1;
    std::atomic<int> ticksRunning{0};

    void run() {
        ticksRunning.fetch_add(1);
        if (running.load()) tick();
        ticksRunning.fetch_sub(1);
    }
};

PeriodicTimer::PeriodicTimer() : state_(std::make_unique<State>()) {}

PeriodicTimer::~PeriodicTimer() { stop(); }

bool PeriodicTimer::start(uint32_t periodMicroseconds, std::function<void()> tick) {
    stop();
    State& state = *state_;
    const UINT period = periodMilliseconds(periodMicroseconds);
    // The system's timer resolution follows the finest one asked for while the timer runs.
    if (::timeBeginPeriod(period) != TIMERR_NOERROR) return false;
    state.tick = std::move(tick);
    state.period = period;
    // The timer's own thread runs the events at time-critical priority, one at a time.
    struct Events {
        static void CALLBACK onTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            reinterpret_cast<State*>(user)->run();
        }
    };
    state.running.store(true);
    const MMRESULT id = ::timeSetEvent(period, period, &Events::onTimer, reinterpret_cast<DWORD_PTR>(&state),
                                       TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        state.running.store(false);
        ::timeEndPeriod(period);
        return false;
    }
    state.systemTimer = id;
    return true;
}

void PeriodicTimer::stop() {
    State& state = *state_;
    if (state.systemTimer == 0) return;
    state.running.store(false);
    // No event starts after a synchronous kill; one already running may still be finishing its tick.
    ::timeKillEvent(state.systemTimer);
    while (state.ticksRunning.load() != 0) std::this_thread::yield();
    ::timeEndPeriod(state.period);
    state.systemTimer = 0;
}

}  // namespace platform
