// Windows implementation of the time facility: the performance counter, and pauses on a 1 ms
// system timer resolution.
#include "platform/Time.h"

#include <windows.h>

#include <mmsystem.h>

namespace platform {

namespace {

int64_t frequency() {
    static const int64_t value = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : int64_t{1};
    }();
    return value;
}

// Sleep wakes on the system tick, 15.6 ms by default: a 10 ms pause of the flash loader would
// last 15.6 ms. We ask for 1 ms ticks once, for the whole run, as the stream timer does.
void askForMillisecondTicks() {
    static const bool asked = [] {
        ::timeBeginPeriod(1);
        return true;
    }();
    (void)asked;
}

}  // namespace

void sleepMilliseconds(uint32_t milliseconds) {
    askForMillisecondTicks();
    // Sleep to a deadline on the performance counter: a tick that ends a slice early never
    // shortens the pause, and the last part of a slice that ends late is not slept again.
    const int64_t deadline = monotonicMicroseconds() + int64_t{milliseconds} * 1000;
    for (;;) {
        const int64_t left = deadline - monotonicMicroseconds();
        if (left <= 0) return;
        // Wake a tick early and yield for the rest, so that the pause ends close to its deadline.
        if (left > 1500)
            ::Sleep(static_cast<DWORD>((left - 1000) / 1000));
        else
            ::Sleep(0);
    }
}

void sleepMicroseconds(uint32_t microseconds) {
    // Windows sleeps in whole ticks of 1 ms.
    askForMillisecondTicks();
    ::Sleep(static_cast<DWORD>((microseconds + 999) / 1000));
}

int64_t monotonicMicroseconds() {
    const int64_t ticks = performanceCounter();
    const int64_t f = frequency();
    return (ticks / f) * 1000000 + (ticks % f) * 1000000 / f;
}

int64_t performanceCounter() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<int64_t>(now.QuadPart);
}

int64_t performanceFrequency() { return frequency(); }

}  // namespace platform
