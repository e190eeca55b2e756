// The camera's registers and memory areas that the program reads and writes, and the values it writes
// to them: the one home of these addresses, for the session and for the procedures; first, the limits of
// the session's exchanges, which only the device folder uses.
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

// A memory access moves at most this many bytes.
inline constexpr uint16_t kMemoryBlockSize = 512;

// Bootstrap registers and memory, as every GigE Vision camera has them.
inline constexpr uint32_t kRegMacHigh = 0x0008;
inline constexpr uint32_t kRegMacLow = 0x000C;
// The descriptor location text ("First URL"): 512 bytes, its ending zero byte included.
inline constexpr uint32_t kMemFirstUrl = 0x0200;
inline constexpr uint16_t kFirstUrlSize = 512;
inline constexpr uint32_t kRegHeartbeatTimeout = 0x0938;
// What lives in the camera's own flash and survives an erase: the IP configuration, the persistent address,
// mask and gateway, and the user-defined name (16 bytes).
inline constexpr uint32_t kRegIpConfig = 0x0014;
inline constexpr uint32_t kRegPersistentIp = 0x064C;
inline constexpr uint32_t kRegPersistentMask = 0x065C;
inline constexpr uint32_t kRegPersistentGateway = 0x066C;
inline constexpr uint32_t kMemUserName = 0x00E8;
inline constexpr uint16_t kUserNameSize = 16;
// The control channel privilege: the session writes its mode there, 0 at close; the heartbeat reads it.
inline constexpr uint32_t kRegControlPrivilege = 0x0A00;
// What every session of the procedures writes there: exclusive access and control.
inline constexpr uint32_t kSessionPrivilege = 3;

// Reboot: the feature flags say whether the capability register may be read; its bit says whether the
// camera restarts on command.
inline constexpr uint32_t kRegFeatureFlags = 0xB088;
inline constexpr uint32_t kFeatureRebootCapabilityReadable = 0x80000000;
inline constexpr uint32_t kRegRebootCapability = 0xA3DC;
inline constexpr uint32_t kRebootsOnCommand = 0x10;
inline constexpr uint32_t kRegReboot = 0xA3E8;
inline constexpr uint32_t kRebootCommand = 0xAFFE;

// Descriptor update: 1 before the First URL text or the descriptor file is changed, 3 after it. The
// camera stores the update after the session ends and needs this long for it.
inline constexpr uint32_t kRegDescriptorUpdate = 0xA408;
inline constexpr uint32_t kDescriptorUpdateBegin = 1;
inline constexpr uint32_t kDescriptorUpdateCommit = 3;
inline constexpr uint32_t kDescriptorUpdateSettleMilliseconds = 4000;
// Where the program writes a descriptor file into the camera.
inline constexpr uint32_t kMemDescriptor = 0x10000;

// The firmware name, 64 bytes.
inline constexpr uint32_t kMemFirmwareName = 0xA5C0;
inline constexpr uint16_t kFirmwareNameSize = 64;

// Device information and sensor calibration: the table of 64 calibration registers, and the register
// that commits restored device information when 1 is written to it.
inline constexpr uint32_t kRegCalibrationTable = 0xA800;
inline constexpr int kCalibrationEntries = 64;
inline constexpr uint32_t kRegDeviceInfoCommit = 0xA404;
