// Windows implementation of the periodic timer: a 1 ms multimedia timer of winmm.
#include "platform/PeriodicTimer.h"

#include <windows.h>
#include <mmsystem.h>

#include <thread>

namespace platform {

namespace {

// The multimedia timer counts in milliseconds: shorter periods become 1 ms.
UINT periodMilliseconds(uint32_t periodMicroseconds) {
    const uint32_t milliseconds = (periodMicroseconds + 500) / 1000;
    return milliseconds == 0 ? 1 : milliseconds;
}

}  // namespace

bool PeriodicTimer::start(uint32_t periodMicroseconds, std::function<void()> tick) {
    stop();
    tick_ = std::move(tick);
    periodMicroseconds_ = periodMicroseconds == 0 ? 1 : periodMicroseconds;
    const UINT period = periodMilliseconds(periodMicroseconds_);
    // The system's timer resolution follows the finest one asked for while the timer runs.
    if (::timeBeginPeriod(period) != TIMERR_NOERROR) return false;
    // The timer's own thread runs the events at time-critical priority, one at a time.
    struct Events {
        static void CALLBACK onTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            reinterpret_cast<PeriodicTimer*>(user)->run();
        }
    };
    running_.store(true);
    const MMRESULT id = ::timeSetEvent(period, period, &Events::onTimer,
                                       reinterpret_cast<DWORD_PTR>(this),
                                       TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        running_.store(false);
        ::timeEndPeriod(period);
        return false;
    }
    systemTimer_ = id;
    return true;
}

void PeriodicTimer::stop() {
    if (systemTimer_ == 0) return;
    running_.store(false);
    // No event starts after a synchronous kill; one already running may still be finishing its tick.
    ::timeKillEvent(static_cast<UINT>(systemTimer_));
    while (ticksRunning_.load() != 0) std::this_thread::yield();
    ::timeEndPeriod(periodMilliseconds(periodMicroseconds_));
    systemTimer_ = 0;
}

void PeriodicTimer::run() {
    ticksRunning_.fetch_add(1);
    if (running_.load()) tick_();
    ticksRunning_.fetch_sub(1);
}

}  // namespace platform
