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
    bool identityRestored = false;  // the restore wrote the device information back
    bool progressUnsaved = false;   // said once

    // Runs the plan, numbering its steps on the status line; stops after a reboot that did not happen.
    void run(const std::vector<PlanStep>& plan);
    // The record goes once the camera is back under its own MAC address with its serial number; until
    // then it is what lets the next run finish the job.
    void settleRecord();

private:
    void run(const PlanStep& step);
    void reboot(const char* alternativeMAC);
    void advanceRecord(UpgradeProgress reached);
};
