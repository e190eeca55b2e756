// POSIX implementation of the periodic timer: clock_nanosleep to absolute deadlines on the monotonic clock.
#include "platform/PeriodicTimer.h"

#include "platform/ThreadPriority.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

// A tick later than this many periods starts a new schedule instead of catching up.
constexpr int64_t kMaximumLatePeriods = 4;

}  // namespace

bool PeriodicTimer::start(uint32_t periodMicroseconds, std::function<void()> tick) {
    stop();
    tick_ = std::move(tick);
    periodMicroseconds_ = periodMicroseconds == 0 ? 1 : periodMicroseconds;
    running_.store(true);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void PeriodicTimer::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void PeriodicTimer::run() {
    raiseCurrentThreadToTimeCritical();
    const int64_t period = int64_t{periodMicroseconds_} * 1000;
    int64_t deadline = nowNanoseconds() + period;
    while (running_.load(std::memory_order_acquire)) {
        timespec at{};
        at.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
        at.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) continue;
        if (!running_.load(std::memory_order_acquire)) break;
        tick_();
        deadline += period;
        const int64_t now = nowNanoseconds();
        if (now - deadline > kMaximumLatePeriods * period) deadline = now + period;
    }
}

}  // namespace platform
