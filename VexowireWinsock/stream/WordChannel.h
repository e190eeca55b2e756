// The pipe from the receive thread to the delivery thread: 32-bit words, in order, bounded like a pipe. One
// writer and one reader; a word passes without a lock while the reader is awake, and the lock is only taken to
// wake a reader that sleeps (or a writer that waits for room).
#pragma once

#include <atomic>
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

    // Waits while the channel is full; a closed channel takes nothing. Only ever called by one thread.
    void post(int32_t word) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= words_.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            writerWaits_.store(true);
            notFull_.wait(lock, [&] { return closed_.load() || tail - head_.load() < words_.size(); });
            writerWaits_.store(false);
        }
        if (closed_.load()) return;
        words_[tail % words_.size()] = word;
        // Both sides store their own flag or index, then read the other's, all sequentially consistent: either
        // the reader sees this word before it sleeps, or we see that it sleeps and wake it.
        tail_.store(tail + 1);
        if (readerSleeps_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            notEmpty_.notify_one();
        }
    }

    // The next word, waiting for one; none once the channel is closed. Only ever called by one thread.
    std::optional<int32_t> take() {
        for (;;) {
            if (closed_.load()) return std::nullopt;
            const size_t head = head_.load(std::memory_order_relaxed);
            if (head != tail_.load(std::memory_order_acquire)) {
                const int32_t word = words_[head % words_.size()];
                head_.store(head + 1);
                if (writerWaits_.load()) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    notFull_.notify_one();
                }
                return word;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            readerSleeps_.store(true);
            notEmpty_.wait(lock, [&] { return closed_.load() || head_.load() != tail_.load(); });
            readerSleeps_.store(false);
        }
    }

    // Ends every wait on both ends, as closing both ends of a pipe does.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_.store(true);
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // Words posted and not yet taken (for tests that must know the reader has a word in hand).
    size_t pending() const { return tail_.load() - head_.load(); }

private:
    std::vector<int32_t> words_;
    std::atomic<size_t> head_{0}, tail_{0};
    std::atomic<bool> readerSleeps_{false}, writerWaits_{false}, closed_{false};
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
};

}  // namespace vexowire
