// The record of a case C upgrade that is under way: who the camera was, which files it gets and how far
// it got, kept in the working folder so that the next run can finish an upgrade that was interrupted
// after the camera lost its identity.
#pragma once

#include "procedures/LastingTraits.h"
#include "procedures/UpgradePlan.h"

#include <cstdint>
#include <optional>
#include <span>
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
    // What an erase leaves on the camera, as it showed it before the first restart. A record of an earlier
    // program has none of it.
    LastingTraits lasting = {};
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
    // The sensor table of the calibration file the record names, when that is whole.
    std::optional<SensorTable> savedTable = {};
};
// Every record file in the folder (".": the working folder), in name order.
std::vector<FoundRecord> findUpgradeRecords(const std::string& folder);

// Writes the record whole under its name in the working folder, replacing the earlier one of the camera.
// A write that was killed half way leaves its temporary file beside the record; the next write or removal
// of the camera's record takes such leftovers away.
bool writeUpgradeRecord(const UpgradeRecord& record, std::string& reason);
bool removeUpgradeRecord(const std::string& mac, std::string& reason);

// The sensor table a calibration file holds: the value of each entry whose read succeeded when it was saved.
SensorTable sensorTableOfCalibrationFile(std::span<const uint8_t> fileBytes);

// A camera seen on the network, as the matching needs it.
struct SeenCamera {
    std::string model, mac;
};
// Whether a record can be the one of a camera that lost its identity and shows model `model`: the model
// equals or begins with the record's, and no camera on the network shows the record's MAC.
bool recordMatches(const UpgradeRecord& record, const std::string& model, const std::vector<SeenCamera>& network);
