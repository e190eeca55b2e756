// The move-only owner of system handles: each handle is closed exactly once, whatever moves it.
#include "platform/UniqueHandle.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Handles that record their closing instead of asking the system.
struct RecordingTraits {
    using Value = int;
    static constexpr Value invalid() { return -1; }
    static inline std::vector<int> closed;
    static void close(Value value) noexcept { closed.push_back(value); }
};
using Handle = platform::UniqueHandle<RecordingTraits>;

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingTraits::closed.clear(); }
    const std::vector<int>& closed() const { return RecordingTraits::closed; }
};

TEST_F(UniqueHandleTest, ClosesWhatItHoldsOnceAndNeverTheInvalidValue) {
    {
        Handle empty;
        EXPECT_FALSE(empty.isValid());
        Handle held(7);
        EXPECT_TRUE(held.isValid());
        EXPECT_EQ(held.get(), 7);
    }
    EXPECT_EQ(closed(), std::vector<int>{7});
}

TEST_F(UniqueHandleTest, MovingHandsOverWithoutClosing) {
    {
        Handle source(3);
        Handle target(std::move(source));
        EXPECT_FALSE(source.isValid());
        EXPECT_EQ(target.get(), 3);
        EXPECT_TRUE(closed().empty());

        Handle other(4);
        // Assigning over a handle closes the one it held, and only that one.
        other = std::move(target);
        EXPECT_EQ(closed(), std::vector<int>{4});
        EXPECT_FALSE(target.isValid());
        EXPECT_EQ(other.get(), 3);

        // Assigning a handle to itself keeps it open.
        Handle& same = other;
        other = std::move(same);
        EXPECT_EQ(other.get(), 3);
        EXPECT_EQ(closed(), std::vector<int>{4});
    }
    EXPECT_EQ(closed(), (std::vector<int>{4, 3}));
}

TEST_F(UniqueHandleTest, ReleaseGivesUpAndResetCloses) {
    Handle handle(5);
    EXPECT_EQ(handle.release(), 5);
    EXPECT_FALSE(handle.isValid());
    handle.reset(6);
    handle.reset(8);
    EXPECT_EQ(closed(), std::vector<int>{6});
    handle.reset();
    handle.reset();
    EXPECT_EQ(closed(), (std::vector<int>{6, 8}));
}

// The same through a real socket: the moved-to socket still works, the moved-from one is closed.
TEST(UniqueHandleSocket, MovedSocketKeepsWorking) {
    platform::UdpSocket first = platform::UdpSocket::open();
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(first.bind(0x7F000001, 0));
    platform::UdpSocket second = std::move(first);
    EXPECT_FALSE(first.isValid());
    ASSERT_TRUE(second.isValid());
    EXPECT_NE(second.localEndpoint().port, 0);
    second.close();
    EXPECT_FALSE(second.isValid());
}

}  // namespace
