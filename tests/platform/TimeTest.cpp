// The time facility: a pause never ends before it is due.
#include "platform/Time.h"

#include <gtest/gtest.h>

TEST(Time, PauseLastsAtLeastItsLength) {
    for (uint32_t ms : {0u, 1u, 10u}) {
        int64_t start = platform::monotonicMicroseconds();
        platform::sleepMilliseconds(ms);
        EXPECT_GE(platform::monotonicMicroseconds() - start, static_cast<int64_t>(ms) * 1000) << ms;
    }
}
