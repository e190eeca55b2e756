// One run of an upgrade plan: the steps in order, the camera each reboot hands on, and the record of an
// upgrade that erases the camera's identity, kept up to date and removed once the camera is itself again.
#pragma once

#include "procedures/Procedures.h"
#include "procedures/UpgradePlan.h"
#include "procedures/UpgradeRecord.h"
#include "support/Stringcls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Camera;
class Surroundings;

// What the steps of a plan do to a camera.
class UpgradeSteps {
public:
    virtual ~UpgradeSteps() = default;
    // Restarts the camera and returns the object that stands for it afterwards.
    virtual Camera* reboot(Camera* camera, const char* alternativeMACText, RebootOutcome& outcome) = 0;
    virtual bool program(Camera* camera, const String::String& file) = 0;
    virtual bool restore(Camera* camera, const std::string& calibrationFile, bool sensorOnly) = 0;
    virtual void settle(uint32_t milliseconds) = 0;
};

// The steps on a real camera, through the procedures' surroundings.
class CameraUpgradeSteps final : public UpgradeSteps {
public:
    explicit CameraUpgradeSteps(Surroundings& around) : around_(around) {}
    Camera* reboot(Camera* camera, const char* alternativeMACText, RebootOutcome& outcome) override;
    bool program(Camera* camera, const String::String& file) override;
    bool restore(Camera* camera, const std::string& calibrationFile, bool sensorOnly) override;
    void settle(uint32_t milliseconds) override;

private:
    Surroundings& around_;
};

// How long a camera needs to store a descriptor file it was given.
inline constexpr uint32_t kDescriptorSettleMilliseconds = 5000;

// A camera that shows the placeholder MAC text: it lost its device information.
bool showsPlaceholder(Camera* camera);

struct PlanRun {
    UpgradeSteps& steps;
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
