// The pipe from the receive thread to the delivery thread: 32-bit words, in order, bounded like a pipe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vexowire {

class WordChannel {
public:
    // A pipe holds 64 KiB: as many words before the writer waits.
    explicit WordChannel(size_t capacity = 16384) : words_(capacity) {}

    // Waits while the channel is full; a closed channel takes nothing.
    void post(int32_t word) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [this] { return closed_ || count_ < words_.size(); });
        if (closed_) return;
        words_[(first_ + count_) % words_.size()] = word;
        ++count_;
        notEmpty_.notify_one();
    }

    // The next word, waiting for one; none once the channel is closed.
    std::optional<int32_t> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [this] { return closed_ || count_ > 0; });
        if (closed_) return std::nullopt;
        const int32_t word = words_[first_];
        first_ = (first_ + 1) % words_.size();
        --count_;
        notFull_.notify_one();
        return word;
    }

    // Ends every wait on both ends, as closing both ends of a pipe does.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::vector<int32_t> words_;
    size_t first_ = 0, count_ = 0;
    bool closed_ = false;
};

}  // namespace vexowire
