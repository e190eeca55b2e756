// What an erase leaves on a camera: once its MAC address and serial number are gone, these are what still
// tell it from another camera of its model. The persistent address settings and the user-defined name live
// in the camera's own flash (the bootstrap registers), the sensor calibration table stays unless the image
// clears it. An upgrade record keeps them as the camera showed them before its first restart; a camera that
// shows the placeholder MAC text is the record's camera only where each one it still shows agrees.
#pragma once

#include "device/CameraRegisters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CameraSession;

inline constexpr int kSensorTableEntries = kCalibrationEntries;
// The calibration registers 0xA800-0xA8FC; nothing where a read failed.
using SensorTable = std::array<std::optional<uint32_t>, kSensorTableEntries>;

// The IP configuration (0x0014) and the persistent address, mask and gateway (0x064C, 0x065C, 0x066C): where
// the camera comes up at every restart, its erase included, while the configuration enables it.
struct PersistentAddress {
    uint32_t ipConfig = 0, ip = 0, mask = 0, gateway = 0;
    bool operator==(const PersistentAddress&) const = default;
};

struct LastingTraits {
    std::optional<std::string> userName;  // 0x00E8, 16 bytes
    std::optional<PersistentAddress> persistent;
    std::optional<SensorTable> sensor;
    bool operator==(const LastingTraits&) const = default;
};

// Reads the traits through an open session; a trait whose read failed stays empty (one failed calibration
// register empties only its entry).
LastingTraits readLastingTraits(CameraSession& session);

// Why a camera cannot be the record's ("" when each trait it shows agrees with the record's):
// - a non-empty user-defined name must equal the recorded one;
// - a non-zero persistent address must come with the recorded IP configuration's persistent, DHCP and
//   link-local bits, address, mask and gateway;
// - each calibration register that reads other than 0 (an image that clears the table leaves zeros, a
//   restore cut short leaves some) must hold the recorded value or the one the calibration file the record
//   names holds (savedTable: what the restore writes back); entry 2, which every restore writes 0 to, and
//   entries known to neither are not compared.
// What the record lacks is not compared: a record of an earlier program keeps none of these, and for it only
// the calibration file's table can tell.
std::string lastingTraitDifference(const LastingTraits& recorded, const LastingTraits& camera,
                                   const std::optional<SensorTable>& savedTable);
