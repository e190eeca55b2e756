// An auto-reset event: one wait is released per signal, or the wait times out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
    void signal() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        condition_.notify_one();
    }
    // True when the event was signalled (and is now reset), false on time-out.
    bool wait(uint32_t timeoutMilliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool signalled = condition_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                             [this] { return signalled_; });
        signalled_ = false;
        return signalled;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

}  // namespace platform
