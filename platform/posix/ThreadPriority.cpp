// POSIX implementation of thread priorities: real-time FIFO scheduling when permitted.
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

bool raiseCurrentThreadToTimeCritical() {
    // The middle of the real-time range: above every normal thread, below the kernel's own helpers.
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    if (low < 0 || high < 0) return false;
    sched_param param{};
    param.sched_priority = low + (high - low) / 2;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace platform
