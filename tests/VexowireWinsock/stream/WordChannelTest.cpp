// The channel from the receive thread to the delivery thread: every word arrives once and in order across two
// threads, also when the writer must wait for room, and closing ends a wait on either end.
#include "VexowireWinsock/stream/WordChannel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using vexowire::WordChannel;

namespace {

TEST(WordChannel, WordsArriveOnceAndInOrderAcrossThreads) {
    for (size_t capacity : {size_t{1}, size_t{3}, size_t{16384}}) {
        SCOPED_TRACE(capacity);
        WordChannel channel(capacity);
        constexpr int32_t kWords = 20000;
        std::thread writer([&] {
            for (int32_t w = 0; w < kWords; ++w) channel.post(w);
        });
        std::vector<int32_t> got;
        while (got.size() < static_cast<size_t>(kWords)) {
            const std::optional<int32_t> word = channel.take();
            ASSERT_TRUE(word.has_value());
            got.push_back(*word);
        }
        writer.join();
        size_t outOfPlace = 0;
        for (int32_t w = 0; w < kWords; ++w) outOfPlace += got[static_cast<size_t>(w)] != w;
        EXPECT_EQ(outOfPlace, 0u);
        EXPECT_EQ(channel.pending(), 0u);
    }
}

TEST(WordChannel, CloseEndsAWaitingReaderAndAWaitingWriter) {
    WordChannel empty(2);
    std::thread reader([&] { EXPECT_FALSE(empty.take().has_value()); });
    WordChannel full(1);
    full.post(1);
    std::thread writer([&] { full.post(2); });  // waits for room that never comes
    empty.close();
    full.close();
    reader.join();
    writer.join();
    EXPECT_FALSE(full.take().has_value());
}

}  // namespace
