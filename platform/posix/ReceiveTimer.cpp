// POSIX implementation of the receive loop's clock: no timer; the loop's own waits end at its deadlines.
#include "platform/ReceiveTimer.h"

#include "platform/PeriodicTimer.h"

namespace platform {

ReceiveTimer::ReceiveTimer() = default;
ReceiveTimer::~ReceiveTimer() = default;

bool ReceiveTimer::start(uint32_t, std::function<void()>) { return true; }

void ReceiveTimer::stop() {}

bool ReceiveTimer::loopKeepsTime() { return true; }

}  // namespace platform
