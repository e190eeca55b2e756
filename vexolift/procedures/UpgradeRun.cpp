// One run of an upgrade plan.
#include "procedures/UpgradeRun.h"

#include "device/CameraContainer.h"
#include "procedures/Calibration.h"
#include "procedures/FirmwareFile.h"
#include "procedures/History.h"
#include "procedures/Procedures.h"
#include "procedures/Reboot.h"
#include "procedures/Surroundings.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"

#include <string>

namespace {

constexpr int kProofDiscoveries = 3;

UpgradeProgress progressBefore(UpgradeProgress progress) {
    return progress == UpgradeProgress::PofProgrammed ? UpgradeProgress::SrecProgrammed : UpgradeProgress::Started;
}

}  // namespace

void PlanRun::advanceRecord(UpgradeProgress reached) {
    if (!record || reached == UpgradeProgress::Started || record->progress != progressBefore(reached)) return;
    noteProgress(reached);
}

void PlanRun::noteProgress(UpgradeProgress progress) {
    if (!record) return;
    record->progress = progress;
    std::string reason;
    // A record that lags behind only makes the next run program again: we go on.
    if (!writeUpgradeRecord(*record, reason) && !progressUnsaved) {
        progressUnsaved = true;
        tell("the progress of the upgrade could not be noted in %s: %s\n",
             upgradeRecordFileName(record->mac).c_str(), reason.c_str());
    }
}

void PlanRun::reboot(const char* alternativeMAC) {
    RebootOutcome outcome = RebootOutcome::ConnectFailed;
    camera = rebootAndFind(around, camera, alternativeMAC, &outcome);
    if (outcome == RebootOutcome::Restarted) return;
    succeeded = false;
    // A camera that never went down still runs its old firmware: the next step would be wrong.
    if (outcome == RebootOutcome::DidNotRestart) {
        stopped = true;
        stopReason = "once the camera restarts";
    }
    // With an upgrade that may erase the camera's identity, a camera that could not be told to restart may
    // hold an erasing image that takes effect at any later restart: nothing more is done to it now.
    if (outcome == RebootOutcome::ConnectFailed && record) {
        stopped = true;
        stopReason = "once the camera takes a session again";
    }
}

void PlanRun::restore() {
    const bool identityLost = camera->showsPlaceholderMAC();
    // A restore with device information that an earlier run left pending is made again whole, also on a
    // camera that is back under its own MAC address.
    const bool sensorOnly = !identityLost && !(record && record->progress == UpgradeProgress::RestorePending);
    printOut(sensorOnly ? "restoring sensor calibration data from file\n\n"
                        : "restoring device information and sensor calibration data from file\n\n");
    RestoreReport report;
    const bool restored =
        restoreCalibrationFile(around, camera, calibrationFile.c_str(), sensorOnly, &report) == CalibrationResult::Restored;
    restoredSensorOnly = sensorOnly;
    identityRestored = identityLost && report.committed;
    if (restored) return;
    succeeded = false;
    // The images took effect (the camera restarted since): the next run makes only the restore again.
    noteProgress(sensorOnly ? UpgradeProgress::SensorRestorePending : UpgradeProgress::RestorePending);
}

void PlanRun::run(const PlanStep& step) {
    switch (step.kind) {
        case StepKind::Reboot: reboot(step.acceptPlaceholder ? kPlaceholderMACText : ""); break;
        case StepKind::Program:
            if (programFirmwareFile(around, camera, stepFile(step, files), false) == ResultDone)
                advanceRecord(step.marks);
            else
                succeeded = false;
            break;
        case StepKind::Restore: restore(); break;
        case StepKind::SettleDescriptor: waitShown(around, "the camera stores it", kUpgradeFinalPauseMilliseconds); break;
        case StepKind::RebootIfRestored:
            // With the device information written back, the camera takes its MAC address at the restart.
            if (identityRestored) reboot(record ? record->mac.c_str() : "");
            break;
    }
    if (step.lineAfter && !stopped) printOut("\n");
}

void PlanRun::run(const std::vector<PlanStep>& plan) {
    const UpgradeStepScope steps;
    const std::string total = std::to_string(plan.size());
    for (size_t i = 0; i < plan.size() && !stopped; ++i) {
        StatusContext context(std::to_string(i + 1) + "/" + total + " " + stepLabel(plan[i], files));
        run(plan[i]);
    }
}

std::string PlanRun::missingProof() {
    // Whatever object the last reboot handed on predates this look: only a fresh answer counts.
    const String::String modelBefore(camera->getModelName());
    const String::String macBefore(camera->getMACAddress());
    // One answer lost on the way is no proof of anything: a few passes before we say the camera is not itself.
    Camera* own = nullptr;
    for (int pass = 0; pass < kProofDiscoveries && own == nullptr; ++pass) {
        around.discover();
        own = firstCameraWhere(around.cameras(), [&](Camera* c) { return record->mac == c->getMACAddress(); });
    }
    camera = own != nullptr ? own : firstCameraWhere(around.cameras(), [&](Camera* c) {
        return modelBefore == c->getModelName() && macBefore == c->getMACAddress();
    });
    if (own == nullptr) {
        if (camera == nullptr) return "no camera answers a fresh discovery as " + record->mac;
        return std::string("the camera came back as ") + camera->getMACAddress() + " with serial number \"" +
               printable(camera->getSerialNumber()) + "\", not as " + record->mac + " with \"" +
               printable(record->serial) + "\"";
    }
    if (record->serial != own->getSerialNumber())
        return "the camera answers as " + record->mac + " but with serial number \"" +
               printable(own->getSerialNumber()) + "\", not \"" + printable(record->serial) + "\"";
    if (!restoredSensorOnly) return "no restore was made";
    std::string reason;
    const std::optional<CalibrationRecord> calibration = readCalibrationFile(calibrationFile.c_str(), reason);
    if (!calibration) return "the calibration file " + printable(calibrationFile) + " " + reason;
    OpenedSession session = around.open(own);
    if (!session) return "the camera takes no session to read back its calibration data";
    const std::vector<CalibrationWrite> differing =
        differingCalibrationWords(*session.session, *calibration, *restoredSensorOnly);
    if (differing.empty()) return "";
    std::string words;
    for (const CalibrationWrite& write : differing) words += " " + describeCalibrationWrite(write);
    noteProgress(*restoredSensorOnly ? UpgradeProgress::SensorRestorePending : UpgradeProgress::RestorePending);
    return "these words do not read back as the restore wrote them:" + words;
}

void PlanRun::settleRecord() {
    if (!record) return;
    const std::string fileName = upgradeRecordFileName(record->mac);
    if (stopped) {
        tell("the upgrade stops here; %s stays: run the same command again %s\n", fileName.c_str(), stopReason.c_str());
        return;
    }
    const std::string missing = missingProof();
    if (missing.empty()) {
        std::string reason;
        if (!removeUpgradeRecord(record->mac, reason))
            tell("the upgrade is finished, but %s could not be removed: %s\n", fileName.c_str(), reason.c_str());
        return;
    }
    succeeded = false;
    tell("%s: %s stays; run the same command again to finish the upgrade\n", missing.c_str(), fileName.c_str());
}
