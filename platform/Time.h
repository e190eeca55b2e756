// Time for the program and the library: pauses, a monotonic clock and the performance counter.
#pragma once

#include <cstdint>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds);
// A pause of at least this long; where the system's sleeps are coarser, as long as its shortest.
void sleepMicroseconds(uint32_t microseconds);
// Microseconds on a clock that never jumps; only differences mean anything.
int64_t monotonicMicroseconds();
// The high-resolution counter and its ticks per second.
int64_t performanceCounter();
int64_t performanceFrequency();

}  // namespace platform
