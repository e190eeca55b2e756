// The full upgrade of a camera from a firmware folder, and the pieces of it that need no camera: which
// files are the camera's, which kind of upgrade they make, and the calibration file's name.
#pragma once

#include "support/Stringcls.h"

#include <optional>
#include <string>
#include <vector>

class Camera;

// How a camera shows its MAC address once it has lost its device information.
inline constexpr const char* kPlaceholderMACText = "102030400000";

// What a full upgrade came to: the camera object to use from now on (the one the last reboot
// returned) and whether every step did its work.
struct UpgradeOutcome {
    Camera* camera = nullptr;
    bool succeeded = false;
};

// "-a", "-m": finds the camera's files in the folder and programs them in their order, with reboots
// between, keeping device information and calibration data. Prints its own progress.
UpgradeOutcome fullUpgrade(Camera* camera, String::String directory);

// Discovers afresh; false as soon as a camera of the list shows the placeholder MAC text.
bool placeholderMACAbsent();

// The firmware files of one camera found in a folder: full paths, empty where none was found.
struct FirmwareFiles {
    String::String bin, xml, pof, srec, ge2;
};

// Looks at one directory entry for a camera whose files are filed under prefix (upper case): the
// entry is cut at its last "_" twice, compared in upper case, and its ending decides its kind. The
// path becomes directory + entry; a later entry of the same kind replaces an earlier one.
void considerFirmwareFile(const String::String& entry, const String::String& prefix,
                          const String::String& directory, FirmwareFiles& files);

enum class UpgradeCase {
    Ge2,         // A: a .ge2 image, with a reboot before and after
    BinAndXml,   // B: a .bin image and the descriptor file
    SrecPofXml,  // C: .srec and .pof images (which may erase the device information) and the descriptor file
    None,        // D: no valid set of files
};
UpgradeCase chooseUpgradeCase(const FirmwareFiles& files);

// The calibration file's name for a camera: "<model>_<serial>.conf" in lower case. Both texts come
// from the network, so "/", "\", ":", * ? " < > | and control characters become "_"; every name
// that is already safe stays exactly as it was. Nothing when the name would still not be a plain
// file of the current folder.
std::optional<String::String> calibrationFileNameFor(const char* modelName, const char* serialNumber);
