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

namespace {

UpgradeProgress progressBefore(UpgradeProgress progress) {
    return progress == UpgradeProgress::PofProgrammed ? UpgradeProgress::SrecProgrammed : UpgradeProgress::Started;
}

}  // namespace

void PlanRun::advanceRecord(UpgradeProgress reached) {
    if (!record || reached == UpgradeProgress::Started || record->progress != progressBefore(reached)) return;
    record->progress = reached;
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
    if (outcome == RebootOutcome::DidNotRestart) stopped = true;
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
        case StepKind::Restore: {
            const bool identityLost = camera->showsPlaceholderMAC();
            printOut(identityLost ? "restoring device information and sensor calibration data from file\n\n"
                                  : "restoring sensor calibration data from file\n\n");
            if (restoreCalibrationFile(around, camera, calibrationFile.c_str(), !identityLost) != CalibrationResult::Restored)
                succeeded = false;
            identityRestored = identityLost;
            break;
        }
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

void PlanRun::settleRecord() {
    if (!record) return;
    const std::string fileName = upgradeRecordFileName(record->mac);
    if (stopped) {
        tell("the upgrade stops here; %s stays: run the same command again once the camera restarts\n",
             fileName.c_str());
        return;
    }
    if (record->mac == camera->getMACAddress() && record->serial == camera->getSerialNumber()) {
        std::string reason;
        if (!removeUpgradeRecord(record->mac, reason))
            tell("the upgrade is finished, but %s could not be removed: %s\n", fileName.c_str(), reason.c_str());
        return;
    }
    succeeded = false;
    tell("the camera came back as %s with serial number \"%s\", not as %s with \"%s\": %s stays; run the same "
         "command again to finish the upgrade\n",
         camera->getMACAddress(), printable(camera->getSerialNumber()).c_str(), record->mac.c_str(),
         printable(record->serial).c_str(), fileName.c_str());
}
