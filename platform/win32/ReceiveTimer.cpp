// Windows implementation of the receive loop's clock: the 1 ms multimedia timer, as Winsock's waits are coarse.
#include "platform/ReceiveTimer.h"

#include "platform/PeriodicTimer.h"

namespace platform {

ReceiveTimer::ReceiveTimer() = default;
ReceiveTimer::~ReceiveTimer() { stop(); }

bool ReceiveTimer::start(uint32_t periodMicroseconds, std::function<void()> tick) {
    if (!timer_) timer_ = std::make_unique<PeriodicTimer>();
    return timer_->start(periodMicroseconds, std::move(tick));
}

void ReceiveTimer::stop() {
    if (timer_) timer_->stop();
}

bool ReceiveTimer::loopKeepsTime() { return false; }

}  // namespace platform
