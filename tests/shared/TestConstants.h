// Addresses that several test areas use: the loopback their private network namespace brings up, and the
// lab's subnet as tests/lab builds it.
#pragma once

#include <cstdint>

namespace testnet {

inline constexpr uint32_t kLoopback = 0x7F000001;   // 127.0.0.1
inline constexpr uint32_t kLabHost = 0x0A4D0101;    // 10.77.1.1, the host's end of the lab's link
inline constexpr uint32_t kLabCamera = 0x0A4D0114;  // 10.77.1.20, the lab's first camera
inline constexpr uint32_t kLabMask = 0xFFFFFF00;

}  // namespace testnet
