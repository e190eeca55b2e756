// The steps of a full upgrade as data: which kind of upgrade a set of files makes, the plan of each
// kind, and the plan that finishes an interrupted one. No camera, no I/O: tested as tables.
#pragma once

#include "procedures/FirmwareRelease.h"

#include <string>
#include <vector>

enum class UpgradeCase {
    Ge2,         // A: a .ge2 image, with a reboot before and after
    BinAndXml,   // B: a .bin image and the descriptor file
    SrecPofXml,  // C: .srec and .pof images (which may erase the device information) and the descriptor file
    None,        // D: no valid set of files
};
UpgradeCase chooseUpgradeCase(const FirmwareFiles& files);

enum class StepKind {
    Reboot,            // restart the camera and find it again
    Program,           // program one file (its result is the step's)
    Restore,           // write the calibration data back; the device information too when the camera lost it
    SettleDescriptor,  // give the camera time to store the descriptor file
    RebootIfRestored,  // only after a restore with device information: restart to take the restored identity
};

enum class FileRole { None, Ge2, Bin, Srec, Pof, Xml };

// How far a case C upgrade got with its images, as its record keeps it: each step only counts once the
// camera reported the image stored, and only after the ones before it. The last two: the images took
// effect and the camera restarted since, but words of the restore did not read back as written; the next
// run restores again (with the device information, or the sensor calibration data only).
enum class UpgradeProgress { Started, SrecProgrammed, PofProgrammed, RestorePending, SensorRestorePending };

// True for the two progress values that mean only the restore is left to do.
inline bool restorePending(UpgradeProgress progress) {
    return progress == UpgradeProgress::RestorePending || progress == UpgradeProgress::SensorRestorePending;
}

struct PlanStep {
    StepKind kind;
    FileRole file = FileRole::None;
    // Reboot: the camera may come back without its identity, showing the placeholder MAC text.
    bool acceptPlaceholder = false;
    // "\n" on standard output after the step.
    bool lineAfter = false;
    // Program: once it succeeded, the record's progress moves on to this.
    UpgradeProgress marks = UpgradeProgress::Started;
    bool operator==(const PlanStep&) const = default;
};

// The plan of one kind of upgrade; empty for None.
std::vector<PlanStep> upgradePlan(UpgradeCase kind);
// The plan that finishes an interrupted case C: the images again unless the record says both were stored,
// then the restore, the descriptor file and the restart with the restored identity. A camera back under
// its own MAC address gets this plan only with a restore pending.
std::vector<PlanStep> resumePlan(UpgradeProgress progress);

// The text of a step on the status line ("programming VX1000_2_13.pof").
std::string stepLabel(const PlanStep& step, const FirmwareFiles& files);
// The path a Program step programs; empty for other steps.
const String::String& stepFile(const PlanStep& step, const FirmwareFiles& files);
