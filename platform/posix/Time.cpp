// POSIX implementation of the time facility.
#include "platform/Time.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace platform {

namespace {

void sleepMicroseconds(int64_t micros) {
    timespec request{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000L};
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

constexpr int64_t kMinimumMarginMicroseconds = 50;
constexpr int64_t kMaximumMarginMicroseconds = 2000;

}  // namespace

void sleepMilliseconds(uint32_t milliseconds) {
    // The flash loader pauses 10 ms after every exchange, thousands of times per image, and a
    // sleep wakes late by a varying amount (on virtual machines by up to several hundred
    // microseconds). So we sleep until a margin before the deadline and give the processor away
    // for the rest; the margin follows the lateness this thread has seen, within bounds, so that
    // a pause ends within a few microseconds after it is due, never before, and costs little
    // processor time.
    thread_local int64_t margin = 100;
    const int64_t deadline = monotonicMicroseconds() + static_cast<int64_t>(milliseconds) * 1000;
    for (int64_t left = deadline - monotonicMicroseconds(); left > margin; left = deadline - monotonicMicroseconds()) {
        const int64_t step = left - margin;
        const int64_t before = monotonicMicroseconds();
        sleepMicroseconds(step);
        const int64_t late = monotonicMicroseconds() - before - step;
        // Grow at once with a late wake-up, shrink slowly when wake-ups are punctual.
        margin = late > margin ? std::min<int64_t>(late + 20, kMaximumMarginMicroseconds)
                               : std::max<int64_t>(margin - margin / 16, kMinimumMarginMicroseconds);
    }
    while (monotonicMicroseconds() < deadline) std::this_thread::yield();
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
