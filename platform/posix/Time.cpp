// POSIX implementation of the time facility.
#include "platform/Time.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace platform {

namespace {

// The kernel may let a sleeping thread wake up to its timer slack late (50 us by default) so that
// it can gather wake-ups; our pauses are short and many, so we ask for punctual ones.
void askForPunctualWakeUps() {
    thread_local bool asked = false;
    if (asked) return;
    asked = true;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace

void sleepMilliseconds(uint32_t milliseconds) {
    // The flash loader pauses 10 ms after every exchange, thousands of times per image. We sleep
    // until an absolute deadline on the monotonic clock, so that a signal or a slice of sleep cut
    // short never adds up, and the processor is free for the whole pause.
    askForPunctualWakeUps();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void sleepMicroseconds(uint32_t microseconds) {
    askForPunctualWakeUps();
    timespec pause{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
}

int64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t performanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t performanceFrequency() { return 1000000000; }

}  // namespace platform
