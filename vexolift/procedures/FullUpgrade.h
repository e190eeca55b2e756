// The full upgrade of a camera from a firmware folder, and the pieces of it that need no camera: the
// calibration file's name and the check for cameras that lost their identity.
#pragma once

#include "support/Stringcls.h"

#include <optional>
#include <string>

class Camera;
class Surroundings;

// What a full upgrade came to: the camera object to use from now on (the one the last reboot
// returned), whether every step did its work, and whether it declined to start (nothing was changed).
struct UpgradeOutcome {
    Camera* camera = nullptr;
    bool succeeded = false;
    bool refused = false;
    // Set when the upgrade finished an interrupted one from its record: the camera's own MAC and serial
    // number, as the record keeps them.
    std::optional<std::string> resumedMAC, resumedSerial;
};

// "-a", "-m": finds the camera's files in the folder and programs them in their order, with reboots
// between, keeping device information and calibration data. A camera that shows the placeholder MAC text
// has its interrupted upgrade finished from the record in the working folder. Prints its own progress.
UpgradeOutcome fullUpgrade(Surroundings& around, Camera* camera, String::String directory);

// Discovers afresh; false as soon as a camera of the list shows the placeholder MAC text.
bool placeholderMACAbsent(Surroundings& around);

// The calibration file's name for a camera: "<model>_<serial>.conf" in lower case. Both texts come
// from the network, so "/", "\", ":", * ? " < > | and control characters become "_"; every name
// that is already safe stays exactly as it was. Nothing when the name would still not be a plain
// file of the current folder.
std::optional<String::String> calibrationFileNameFor(const char* modelName, const char* serialNumber);
