// One run of an upgrade plan: the steps in order, the camera each reboot hands on, and the record of an
// upgrade that erases the camera's identity, kept up to date and removed once the camera is itself again.
#pragma once

#include "procedures/UpgradePlan.h"
#include "procedures/UpgradeRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Camera;
class Surroundings;

// Case C's last wait, after the descriptor file (which waited its own 4 s) and before the restart that
// takes a restored identity; made also when no restart follows.
inline constexpr uint32_t kUpgradeFinalPauseMilliseconds = 5000;

struct PlanRun {
    Surroundings& around;
    Camera* camera;  // each reboot hands on the object that stands for the camera now
    FirmwareFiles files;
    std::string calibrationFile;
    std::optional<UpgradeRecord> record;  // only for a plan that may erase the camera's identity
    bool succeeded = true;
    bool stopped = false;           // a reboot that did not happen: the later steps would act on a camera in the old state
    std::string stopReason{};       // why, for the record's notice
    bool identityRestored = false;  // the restore wrote the device information back and committed it
    bool progressUnsaved = false;   // said once
    std::optional<bool> restoredSensorOnly{};  // the kind of the run's restore, once it ran

    // Runs the plan, numbering its steps on the status line; stops after a reboot that did not happen.
    void run(const std::vector<PlanStep>& plan);
    // The record goes only on proof taken now, after the last reboot, from a fresh discovery: the camera
    // answers with its own MAC address and serial number, and reads back what the restore wrote. Until
    // then it is what lets the next run finish the job; standard error says why it stays.
    void settleRecord();

private:
    void run(const PlanStep& step);
    void reboot(const char* alternativeMAC);
    void advanceRecord(UpgradeProgress reached);
    void noteProgress(UpgradeProgress progress);
    void restore();
    // Empty when the camera proves the upgrade finished; else why the record stays.
    std::string missingProof();
};
