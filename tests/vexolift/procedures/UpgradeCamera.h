// The camera the upgrade tests work on: a VX1000 with serial number 21001 at 10.77.1.20, as itself and as it
// shows after an erase, with the name of its calibration file.
#pragma once
#include "ScriptedSurroundings.h"
#include "device/CameraContainer.h"

#include <cstdint>

namespace upgradecamera {

inline constexpr const char* kMac = "003053000001";
inline constexpr uint32_t kAddress = 0x0A4D0114;  // 10.77.1.20
inline constexpr const char* kCalibration = "vx1000_21001.conf";
inline const testsupport::SeenCamera kItself{"VX1000", kMac, kAddress, "21001"};
inline const testsupport::SeenCamera kErased{"VX1000", kPlaceholderMACText, kAddress, ""};

}  // namespace upgradecamera
