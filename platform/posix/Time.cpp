// POSIX implementation of the time facility.
#include "platform/Time.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

void sleepMicroseconds(int64_t micros) {
    timespec request{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000L};
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

}  // namespace

void sleepMilliseconds(uint32_t milliseconds) {
    // Some machines (virtual ones above all) wake a long sleep a tenth late, and the flash loader
    // pauses 10 ms after every exchange: we sleep towards the deadline in shrinking steps, so a
    // pause ends within a few dozen microseconds after it is due and never before.
    const int64_t deadline = monotonicMicroseconds() + static_cast<int64_t>(milliseconds) * 1000;
    for (int64_t left = deadline - monotonicMicroseconds(); left > 0; left = deadline - monotonicMicroseconds()) {
        int64_t step = left;
        if (left > 400)
            step = left / 2;
        else if (left > 60)
            step = left - 50;  // a wake-up comes some tens of microseconds late
        sleepMicroseconds(step);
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
