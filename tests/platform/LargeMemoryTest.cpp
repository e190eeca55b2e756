// Large buffers of the platform layer: zeroed, writable end to end, owned by one object at a time.
#include "platform/LargeMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

TEST(LargeMemory, EverySizeIsZeroedWritableToItsLastByteAndLargePagesAreAskedOnlyOnceItSpansOne) {
    for (size_t bytes : {size_t{1}, size_t{4096}, size_t{4097}, kLargePage - 1, 3 * kLargePage + 5}) {
        SCOPED_TRACE(bytes);
        platform::LargeMemory memory(bytes);
        ASSERT_NE(memory.data(), nullptr);
        ASSERT_GE(memory.size(), bytes);
        EXPECT_TRUE(std::all_of(memory.data(), memory.data() + memory.size(), [](uint8_t b) { return b == 0; }));
        memory.data()[0] = 0x5A;
        memory.data()[memory.size() - 1] = 0xA5;
        EXPECT_EQ(memory.data()[memory.size() - 1], 0xA5);
#ifndef _WIN32
        // Linux backs a range with a large page only where the page fits whole and starts on its boundary.
        if (memory.size() >= kLargePage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()) % kLargePage, 0u);
        } else {
            EXPECT_FALSE(memory.largePagesAsked());
        }
#else
        EXPECT_FALSE(memory.largePagesAsked());
#endif
    }
}

TEST(LargeMemory, MoreThanTheSystemCanGiveIsRefused) {
    EXPECT_THROW(platform::LargeMemory(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(platform::LargeMemory(SIZE_MAX / 4 * 3), std::bad_alloc);  // past any address space
}

TEST(LargeMemory, AMoveHandsTheMemoryOverAndAnAssignmentGivesBackWhatTheTargetHeld) {
    platform::LargeMemory first(3 * kLargePage);
    first.data()[100] = 7;
    uint8_t* const where = first.data();
    platform::LargeMemory second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), where);
    EXPECT_EQ(second.data()[100], 7);

    platform::LargeMemory third(4096);
    third = std::move(second);
    EXPECT_EQ(third.data(), where);
    EXPECT_EQ(third.size(), 3 * kLargePage);
    EXPECT_EQ(second.data(), nullptr);
}

}  // namespace
