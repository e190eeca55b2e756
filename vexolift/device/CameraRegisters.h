// The camera registers and limits that the session, identity and discovery code of the device
// folder share. Internal to the folder.
#pragma once

#include <cstdint>

namespace camera_detail {

inline constexpr uint32_t kRegMacHigh = 0x0008;
inline constexpr uint32_t kRegMacLow = 0x000C;
inline constexpr uint32_t kRegFirstUrl = 0x0200;
inline constexpr uint32_t kRegHeartbeatTimeout = 0x0938;
inline constexpr uint32_t kRegCcp = 0x0A00;
inline constexpr uint32_t kRegDescriptorUpdate = 0xA408;
inline constexpr uint32_t kMemFirmwareName = 0xA5C0;
inline constexpr uint32_t kMemDescriptor = 0x10000;
inline constexpr uint16_t kFirstUrlSize = 512;
inline constexpr uint16_t kBlockSize = 512;
inline constexpr int kAttempts = 3;
inline constexpr int kTimeoutMs = 200;
inline constexpr uint32_t kHeartbeatPeriodMs = 1000;
inline constexpr uint32_t kHeartbeatTimeoutMs = 8000;
inline constexpr int kHeartbeatFailuresToGiveUp = 3;
inline constexpr int kMacReadTries = 4;

// Trace points of the device code name this unit.
inline constexpr const char* kUnit = "CameraContainer";

}  // namespace camera_detail
