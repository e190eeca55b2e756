// The steps of each kind of full upgrade, and of finishing an interrupted one.
#include "procedures/UpgradePlan.h"

#include "procedures/FirmwareFile.h"

UpgradeCase chooseUpgradeCase(const FirmwareFiles& files) {
    if (files.ge2.length() > 0) return UpgradeCase::Ge2;
    if (files.xml.length() > 0 && files.bin.length() > 0) return UpgradeCase::BinAndXml;
    if (files.xml.length() > 0 && files.pof.length() > 0 && files.srec.length() > 0) return UpgradeCase::SrecPofXml;
    return UpgradeCase::None;
}

namespace {

PlanStep reboot(bool acceptPlaceholder = false) { return {StepKind::Reboot, FileRole::None, acceptPlaceholder, true}; }
PlanStep program(FileRole file, bool lineAfter, UpgradeProgress marks = UpgradeProgress::Started) {
    return {StepKind::Program, file, false, lineAfter, marks};
}
PlanStep step(StepKind kind) { return {kind}; }

// Case C's images and the restart that makes them take effect. Every reboot may meet a camera that lost
// its identity: an erasing image that an interrupted run stored takes effect at the first restart already.
std::vector<PlanStep> imagesAndRestart() {
    return {reboot(true), program(FileRole::Srec, true, UpgradeProgress::SrecProgrammed),
            program(FileRole::Pof, false, UpgradeProgress::PofProgrammed), reboot(true)};
}

// What case C does once the images took effect: the calibration data back, the descriptor file, and the
// restart that takes a restored identity.
std::vector<PlanStep> restoreAndDescriptor() {
    return {step(StepKind::Restore), program(FileRole::Xml, false), step(StepKind::SettleDescriptor),
            step(StepKind::RebootIfRestored)};
}

std::vector<PlanStep> joined(std::vector<PlanStep> first, const std::vector<PlanStep>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

}  // namespace

std::vector<PlanStep> upgradePlan(UpgradeCase kind) {
    switch (kind) {
        case UpgradeCase::Ge2: return {reboot(), program(FileRole::Ge2, true), reboot()};
        case UpgradeCase::BinAndXml: return {reboot(), program(FileRole::Bin, true), reboot(), program(FileRole::Xml, true)};
        case UpgradeCase::SrecPofXml: return joined(imagesAndRestart(), restoreAndDescriptor());
        case UpgradeCase::None: break;
    }
    return {};
}

std::vector<PlanStep> resumePlan(UpgradeProgress progress) {
    // Both images are stored and the camera restarted since (it shows the placeholder): the restore is next.
    if (progress == UpgradeProgress::PofProgrammed || restorePending(progress)) return restoreAndDescriptor();
    return joined(imagesAndRestart(), restoreAndDescriptor());
}

const String::String& stepFile(const PlanStep& step, const FirmwareFiles& files) {
    static const String::String none;
    if (step.kind != StepKind::Program) return none;
    switch (step.file) {
        case FileRole::Ge2: return files.ge2;
        case FileRole::Bin: return files.bin;
        case FileRole::Srec: return files.srec;
        case FileRole::Pof: return files.pof;
        case FileRole::Xml: return files.xml;
        case FileRole::None: break;
    }
    return none;
}

std::string stepLabel(const PlanStep& step, const FirmwareFiles& files) {
    switch (step.kind) {
        case StepKind::Reboot: return "rebooting";
        case StepKind::Program: return std::string("programming ") + fileNameOf(stepFile(step, files)).c_str();
        case StepKind::Restore: return "restoring calibration data";
        case StepKind::SettleDescriptor: return "the camera stores the descriptor file";
        case StepKind::RebootIfRestored: return "rebooting with the restored identity";
    }
    return {};
}
