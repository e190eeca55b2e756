// The record of a case C upgrade that is under way: who the camera was, which files it gets and how far
// it got, kept in the working folder so that the next run can finish an upgrade that was interrupted
// after the camera lost its identity.
#pragma once

#include "procedures/UpgradePlan.h"

#include <optional>
#include <string>
#include <vector>

struct UpgradeRecord {
    // The camera before the upgrade.
    std::string model, mac, serial, address;
    // The firmware folder (ending in the path separator) and the files of the upgrade in it.
    std::string folder, srec, pof, xml;
    // The calibration file in the working folder.
    std::string calibration;
    UpgradeProgress progress = UpgradeProgress::Started;
    bool operator==(const UpgradeRecord&) const = default;

    FirmwareFiles files() const;
};

// "upgrade-<mac>.txt": one record per camera, named by its MAC text (12 lower-case hex digits).
std::string upgradeRecordFileName(const std::string& mac);
// True for a name that upgradeRecordFileName gives.
bool isUpgradeRecordFileName(const std::string& name);

// The record as the text of its file: a few lines of comment for whoever finds it, then key=value lines.
// Bytes a line cannot hold (control characters, "%", a leading or trailing blank) are written as %XX.
std::string formatUpgradeRecord(const UpgradeRecord& record);
// The record a file's text holds; nothing (reason says why) when a key is missing or a value is not of
// its form. Unknown keys are ignored.
std::optional<UpgradeRecord> parseUpgradeRecord(const std::string& text, std::string& reason);

// One record file of the working folder, read or not.
struct FoundRecord {
    std::string fileName;
    std::optional<UpgradeRecord> record;
    std::string problem;  // why it could not be read
};
// Every record file in the folder (".": the working folder), in name order.
std::vector<FoundRecord> findUpgradeRecords(const std::string& folder);

// Writes the record whole under its name in the working folder, replacing the earlier one of the camera.
bool writeUpgradeRecord(const UpgradeRecord& record, std::string& reason);
bool removeUpgradeRecord(const std::string& mac, std::string& reason);

// A camera seen on the network, as the matching needs it.
struct SeenCamera {
    std::string model, mac;
};
// Whether a record can be the one of a camera that lost its identity and shows model `model`: the model
// equals or begins with the record's, and no camera on the network shows the record's MAC.
bool recordMatches(const UpgradeRecord& record, const std::string& model, const std::vector<SeenCamera>& network);
