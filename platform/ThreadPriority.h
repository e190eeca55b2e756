// Thread priorities for the threads that must keep up with a camera.
#pragma once

namespace platform {

// Raises the calling thread to time-critical priority: real-time scheduling where the process may have it,
// else it stays at normal priority, silently. True when raised.
bool raiseCurrentThreadToTimeCritical();

}  // namespace platform
