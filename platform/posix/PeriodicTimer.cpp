// POSIX implementation of the periodic timer: clock_nanosleep to absolute deadlines on the monotonic clock.
#include "platform/PeriodicTimer.h"

#include "platform/ThreadPriority.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Calls a callback at a fixed period on a thread of its own, sleeping to absolute deadlines on the
// monotonic clock so that lateness does not add up. start first stops any running thread, then
// puts the callback and period into the heap-held State and launches run on it; stop clears the
// running flag and joins. The flag is checked after every wake, so a stopped timer ticks no more.
constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

// A tick later than this many periods starts a new schedule instead of catching up.
constexpr int64_t kMaximumLatePeriods = 4;

}  // namespace

struct PeriodicTimer::State {
    std::function<void()> tick;
    uint32_t periodMicroseconds = 1000;
    std::atomic<bool> running{false};
    std::thread thread;

    void run();
};

PeriodicTimer::PeriodicTimer() : state_(std::make_unique<State>()) {}

PeriodicTimer::~PeriodicTimer() { stop(); }

bool PeriodicTimer::start(uint32_t periodMicroseconds, std::function<void()> tick) {
    stop();
    State& state = *state_;
    state.tick = std::move(tick);
    // A zero period becomes one microsecond, so each deadline still moves forward.
    state.periodMicroseconds = periodMicroseconds == 0 ? 1 : periodMicroseconds;
    state.running.store(true);
    try {
        // The thread holds the State by reference; it stays in place under state_ until the
        // destructor's stop has joined the thread.
        state.thread = std::thread([&state] { state.run(); });
    } catch (const std::system_error&) {
        state.running.store(false);
        return false;
    }
    return true;
}

void PeriodicTimer::stop() {
    state_->running.store(false);
    if (state_->thread.joinable()) state_->thread.join();
}

void PeriodicTimer::State::run() {
    raiseCurrentThreadToTimeCritical();
    const int64_t period = int64_t{periodMicroseconds} * 1000;
    int64_t deadline = nowNanoseconds() + period;
    while (running.load(std::memory_order_acquire)) {
        timespec at{};
        at.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
        at.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
        // An interrupted sleep goes back to the same absolute deadline.
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) continue;
        if (!running.load(std::memory_order_acquire)) break;
        tick();
        deadline += period;
        const int64_t now = nowNanoseconds();
        // With a 1 ms period, a deadline of 10 ms and now at 15 ms: 5 ms late is more than 4
        // periods, so the next deadline is 16 ms and missed ticks are dropped; at 14 ms the loop
        // catches up without sleeping.
        if (now - deadline > kMaximumLatePeriods * period) deadline = now + period;
    }
}

}  // namespace platform
