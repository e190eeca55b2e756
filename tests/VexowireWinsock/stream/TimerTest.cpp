// The periodic timer behind the silence scan: it ticks until stopped, and not after.
#include "platform/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(PeriodicTimer, TicksUntilStoppedAndNeverAfter) {
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    platform::PeriodicTimer timer;
    ASSERT_TRUE(timer.start(1000, [&] {
        std::lock_guard<std::mutex> guard(mutex);
        ++ticks;
        changed.notify_all();
    }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return ticks >= 5; }));
    }
    timer.stop();
    int stoppedAt = 0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        stoppedAt = ticks;
    }
    timer.stop();  // a second stop is harmless
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(ticks, stoppedAt);
}

}  // namespace
