// Which release of a camera's firmware a folder offers: its entries grouped by release, the newest one
// chosen, and every file of the upgrade taken from that one release.
#pragma once

#include "support/Stringcls.h"

#include <string>
#include <vector>

// The firmware files of one camera found in a folder: full paths, empty where none was found.
struct FirmwareFiles {
    String::String bin, xml, pof, srec, ge2;
};

// Looks at one directory entry for a camera whose files are filed under prefix (upper case): the
// entry is cut at its last "_" twice, compared in upper case, and its ending decides its kind. The
// path becomes directory + entry; a later entry of the same kind replaces an earlier one.
void considerFirmwareFile(const String::String& entry, const String::String& prefix,
                          const String::String& directory, FirmwareFiles& files);

// The release an entry of the camera belongs to: its name without the firmware ending (".bin", ".xml",
// ".pof", ".srec", ".ge2", in any case). Empty when the entry has none of them.
std::string releaseOf(const std::string& entry);

// A release's version from its name PREFIX_MAJOR_MINOR: both parts digits only, compared as numbers.
// A release named otherwise has no version and counts as older than every release that has one.
struct ReleaseVersion {
    bool known = false;
    std::string major, minor;  // digits without leading zeros
};
ReleaseVersion releaseVersion(const std::string& release);
// True when a is older than b.
bool olderThan(const ReleaseVersion& a, const ReleaseVersion& b);

struct ReleaseChoice {
    FirmwareFiles files;                // every file of the chosen release, none of another
    std::string release;                // the chosen release, spelt as its first entry is
    std::vector<std::string> releases;  // every release of the camera in the folder, newest first
};

// Groups the camera's entries by release (compared in any case) and takes the newest release; between
// releases of one version the name that sorts last in upper case wins, so that every run takes the same.
// Within the release, a later entry of a kind replaces an earlier one.
ReleaseChoice chooseRelease(const std::vector<std::string>& entries, const String::String& prefix,
                            const String::String& directory);
