// Restarting a camera (by command, or by asking for a power cycle) and finding it again.
#include "procedures/Reboot.h"

#include "device/CameraContainer.h"
#include "platform/Time.h"
#include "procedures/Procedures.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"

#include <cstdio>

namespace {

constexpr uint32_t kPowerPollMilliseconds = 3000;
constexpr uint32_t kRediscoveryPauseMilliseconds = 1000;
constexpr uint32_t kForcePauseMilliseconds = 1000;

}  // namespace

Camera* findRebootedCamera(const CameraVector& cameras, const String::String& modelName, const String::String& macText,
                           const String::String& alternativeMACText) {
    for (int i = 0; i < cameras.size(); ++i) {
        Camera* candidate = cameras.at(i);
        const String::String model(candidate->getModelName());
        const String::String mac(candidate->getMACAddress());
        if ((model == modelName && mac == macText) || (model == modelName && mac == alternativeMACText) ||
            (model.startsWith(modelName) && mac == alternativeMACText))
            return candidate;
    }
    return nullptr;
}

bool waitUntilGone(const GoneWatch& watch) {
    const int64_t start = watch.clock();
    int silent = 0;
    for (;;) {
        const int64_t roundStart = watch.clock();
        switch (watch.probe(kGoneProbePaceMilliseconds)) {
            case ProbeAnswer::Other: return true;
            case ProbeAnswer::None:
                if (++silent >= kGoneProbes) return true;
                break;
            case ProbeAnswer::Same: silent = 0; break;
            // Our own side failed: that tells nothing either way.
            case ProbeAnswer::Failed: break;
        }
        const int64_t now = watch.clock();
        if (now - start >= kGoneLimitMicroseconds) return false;
        const int64_t spent = now - roundStart;
        const int64_t pace = int64_t{kGoneProbePaceMilliseconds} * 1000;
        if (spent < pace) watch.sleep(static_cast<uint32_t>((pace - spent + 999) / 1000));
    }
}

Camera* rebootCamera(Camera* camera, RebootOutcome* outcome) { return rebootAndFind(camera, String::String(), outcome); }

Camera* rebootAndFind(Camera* camera, String::String alternativeMACText, RebootOutcome* outcome) {
    RebootOutcome ignored;
    RebootOutcome& result = outcome != nullptr ? *outcome : ignored;
    if (camera == nullptr) {
        result = RebootOutcome::NothingSelected;
        std::printf("nothing selected\n");
        return nullptr;
    }
    result = RebootOutcome::ConnectFailed;
    if (openCameraSession(camera) != 0) {
        printOut("connect failed\n");
        return camera;
    }
    // A value that cannot be read stays 0: such a camera is power-cycled by hand.
    uint32_t features = 0;
    uint32_t capability = 0;
    camera->readreg(kRegFeatureFlags, features);
    if ((features & kFeatureRebootCapabilityReadable) != 0) camera->readreg(kRegRebootCapability, capability);
    const bool byCommand = (capability & kRebootsOnCommand) != 0;
    if (byCommand) {
        printOut("\nrebooting device - please wait\n");
        camera->writereg(kRegReboot, kRebootCommand);
    }
    camera->close();

    // What finds the camera again and sets it up as it was. The object itself may be gone after
    // the next discovery.
    const String::String modelName(camera->getModelName());
    const String::String macText(camera->getMACAddress());
    const uint32_t address = camera->getCurrentIPAddress();
    const uint32_t mask = camera->getSubnetMask();
    const uint32_t gateway = camera->getDefaultGateway();

    if (byCommand) {
        bool gone;
        {
            WaitDisplay wait("waiting for the camera to go down");
            GoneWatch watch;
            watch.probe = [camera](uint32_t timeout) { return camera->probe(timeout * 1000); };
            watch.clock = platform::monotonicMicroseconds;
            watch.sleep = [&wait](uint32_t milliseconds) { wait.sleep(milliseconds); };
            gone = waitUntilGone(watch);
        }
        if (!gone) {
            tell("the camera %s still answers %d s after the reboot command: it did not restart\n", macText.c_str(),
                 static_cast<int>(kGoneLimitMicroseconds / 1000000));
            result = RebootOutcome::DidNotRestart;
            return camera;
        }
    } else {
        printOut("\ndisconnect device from power\n");
        {
            WaitDisplay wait("waiting for the camera to lose power");
            while (openCameraSession(camera) == 0) {
                camera->close();
                wait.sleep(kPowerPollMilliseconds);
            }
        }
        printOut("connect device to power\n");
    }

    Camera* found = nullptr;
    {
        WaitDisplay wait("waiting for the camera to come back");
        while (found == nullptr) {
            cameraContainer->discover();
            found = findRebootedCamera(cameraContainer->cameras, modelName, macText, alternativeMACText);
            wait.sleep(kRediscoveryPauseMilliseconds);
        }
    }
    {
        WaitDisplay wait("giving the camera its address back");
        do {
            wait.sleep(kForcePauseMilliseconds);
            found->forceIP(address, mask, gateway);
        } while (openCameraSession(found) != 0);
    }
    found->close();
    printOut("device powered up successful\n");
    result = RebootOutcome::Restarted;
    return found;
}
