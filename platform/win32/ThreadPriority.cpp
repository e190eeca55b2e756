// Windows implementation of thread priorities.
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace platform {

bool raiseCurrentThreadToTimeCritical() {
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

}  // namespace platform
