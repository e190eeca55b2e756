// How the camera session talks to a camera: attempts, time-outs, heartbeat, block sizes, and the unit
// its trace points name. Internal to the device folder.
#pragma once

#include <cstdint>

namespace camera_detail {

inline constexpr int kAttempts = 3;
inline constexpr int kTimeoutMs = 200;
inline constexpr uint32_t kHeartbeatPeriodMs = 1000;
inline constexpr uint32_t kHeartbeatTimeoutMs = 8000;
inline constexpr int kHeartbeatFailuresToGiveUp = 3;
inline constexpr int kMacReadTries = 4;

// Trace points of the device code name this unit.
inline constexpr const char* kUnit = "CameraContainer";

}  // namespace camera_detail
