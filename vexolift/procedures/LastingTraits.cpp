// What an erase leaves on a camera: read through a session, and compared with what a record keeps.
#include "procedures/LastingTraits.h"

#include "device/CameraRegisters.h"
#include "procedures/Calibration.h"
#include "procedures/Surroundings.h"
#include "support/ConsoleText.h"

#include <algorithm>
#include <cstdio>

namespace {

// Persistent address, DHCP and link-local: the configuration bits every camera has.
constexpr uint32_t kIpConfigBits = 0x7;

std::string dotted(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

std::string persistentText(const PersistentAddress& p) {
    return dotted(p.ip) + "/" + dotted(p.mask) + " gateway " + dotted(p.gateway) +
           ((p.ipConfig & 1) ? "" : " (not in use)");
}

}  // namespace

LastingTraits readLastingTraits(CameraSession& session) {
    LastingTraits traits;
    PersistentAddress persistent;
    if (session.readRegister(kRegIpConfig, persistent.ipConfig) == 0 &&
        session.readRegister(kRegPersistentIp, persistent.ip) == 0 &&
        session.readRegister(kRegPersistentMask, persistent.mask) == 0 &&
        session.readRegister(kRegPersistentGateway, persistent.gateway) == 0)
        traits.persistent = persistent;

    std::array<uint8_t, kUserNameSize> name{};
    if (session.readMemory(kMemUserName, name) == 0) {
        // The text ends at its first zero byte, or fills the field.
        const auto end = std::find(name.begin(), name.end(), uint8_t{0});
        traits.userName = std::string(name.begin(), end);
    }

    SensorTable table;
    for (int i = 0; i < kSensorTableEntries; ++i) {
        uint32_t value = 0;
        if (session.readRegister(kRegCalibrationTable + 4 * static_cast<uint32_t>(i), value) == 0) table[i] = value;
    }
    traits.sensor = table;
    return traits;
}

std::string lastingTraitDifference(const LastingTraits& recorded, const LastingTraits& camera,
                                   const std::optional<SensorTable>& savedTable) {
    if (camera.userName && !camera.userName->empty() && recorded.userName && *recorded.userName != *camera.userName)
        return "the camera's user-defined name is \"" + printable(*camera.userName) + "\", the record's \"" +
               printable(*recorded.userName) + "\"";

    if (camera.persistent && camera.persistent->ip != 0 && recorded.persistent) {
        const PersistentAddress& seen = *camera.persistent;
        const PersistentAddress& kept = *recorded.persistent;
        if ((seen.ipConfig & kIpConfigBits) != (kept.ipConfig & kIpConfigBits) || seen.ip != kept.ip ||
            seen.mask != kept.mask || seen.gateway != kept.gateway)
            return "the camera's persistent address is " + persistentText(seen) + ", the record's " +
                   persistentText(kept);
    }

    // An entry the camera shows as 0 may be erased, or not yet written back by a restore that was cut short;
    // one it shows otherwise must hold what the camera held before, or what the restore writes.
    if (camera.sensor && (recorded.sensor || savedTable)) {
        int differing = 0;
        for (int i = 0; i < kSensorTableEntries; ++i) {
            const std::optional<uint32_t>& seen = (*camera.sensor)[i];
            if (i == kCalibrationEntryNeverRestored || !seen || *seen == 0) continue;
            const auto knows = [i](const std::optional<SensorTable>& table) { return table && (*table)[i]; };
            const auto holds = [&](const std::optional<SensorTable>& table) { return knows(table) && *(*table)[i] == *seen; };
            if ((knows(recorded.sensor) || knows(savedTable)) && !holds(recorded.sensor) && !holds(savedTable))
                ++differing;
        }
        if (differing > 0)
            return "the camera's sensor calibration differs from the " +
                   std::string(recorded.sensor ? "record's" : "calibration file's") + " in " +
                   std::to_string(differing) + " of its registers";
    }
    return "";
}
