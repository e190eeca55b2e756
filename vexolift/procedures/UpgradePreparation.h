// The decisions of a full upgrade, apart from the camera: what the folder offers a camera and whether the
// upgrade may start (the preparation), and which record finishes the upgrade of a camera that lost its
// identity (the record choice). Facts in, a plan or a refusal out; no I/O, tested as tables.
#pragma once

#include "procedures/FileChecks.h"
#include "procedures/FirmwareRelease.h"
#include "procedures/UpgradePlan.h"
#include "procedures/UpgradeRecord.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// What the preparation is given.
struct UpgradeFacts {
    std::string firmwareName;                         // as the camera reports it
    std::string directory;                            // the firmware folder as the user named it
    std::optional<std::vector<std::string>> entries;  // the folder's entries in listing order; none: no folder
    bool calibrationWhole = false;                    // the camera's calibration file is here, whole
};

enum class UpgradeRefusal {
    None,
    FolderMissing,       // the folder cannot be listed
    NoValidFiles,        // no set of files makes an upgrade
    BadFile,             // a file of the upgrade failed its check
    CalibrationMissing,  // the upgrade may erase the camera's identity and no whole calibration file keeps it
};

struct PreparedUpgrade {
    UpgradeRefusal refusal = UpgradeRefusal::None;
    std::string badFile;    // BadFile: the file's name, as "programming %s" shows it
    std::string badReason;  // BadFile: what its check found
    std::string directory;  // the folder, ending in the path separator
    std::string prefix;     // the prefix of the camera's files, upper case
    ReleaseChoice release;  // the release taken, and every release of the camera in the folder
    UpgradeCase kind = UpgradeCase::None;
    std::vector<PlanStep> plan;
};

// The folder's name as the upgrade uses it: ending in the path separator.
std::string withPathSeparator(const std::string& folder);

// The files the upgrade would program, in the order it programs them: what the file checks look at.
std::vector<String::String> upgradeFilesToCheck(const UpgradeFacts& facts);
// The upgrade the facts make, given one verdict per file of upgradeFilesToCheck in the same order. A file
// without a verdict counts as not checked, and is never programmed.
PreparedUpgrade prepareUpgrade(const UpgradeFacts& facts, std::span<const FileVerdict> verdicts);

enum class RecordRefusal {
    None,
    CameraGone,           // the camera no longer shows the placeholder MAC text
    SeveralPlaceholders,  // more cameras show it than can be told apart
    NoneFits,
    SeveralFit,           // the program does not guess between them
};

struct RecordChoice {
    RecordRefusal refusal = RecordRefusal::None;
    std::optional<UpgradeRecord> record;  // the one record that fits
    int placeholders = 0;                 // cameras showing the placeholder MAC text
    int fitting = 0;                      // records that fit
    std::vector<std::string> lines;       // each record file and what it is to the camera
};

// The record that finishes the upgrade of the camera of model `model` that shows the placeholder MAC
// text, from the cameras seen on the network just now, what an erase left on that camera (read from it just
// now) and the records of the working folder. A record fits when its model is the camera's, its own MAC
// address is nowhere on the network and each lasting trait the camera shows agrees (lastingTraitDifference).
RecordChoice chooseUpgradeRecord(const std::string& model, const std::vector<SeenCamera>& network,
                                 const LastingTraits& camera, const std::vector<FoundRecord>& records);

// Where the resume of a record takes the files its plan programs from: the record's folder, where the
// upgrade found them; a file no longer there is taken from the folder given now, under the same name only.
struct ResumeFiles {
    FirmwareFiles files;                     // the paths to program
    bool folderDiffers = false;              // the folder given is not the record's
    std::vector<std::string> fromGiven;      // names taken from the folder given
    std::string missing;                     // a file of the plan in neither folder: the resume must not begin
};
ResumeFiles resumeFiles(const UpgradeRecord& record, const std::string& givenFolder,
                        const std::optional<std::vector<std::string>>& recordFolderEntries,
                        const std::optional<std::vector<std::string>>& givenFolderEntries);
