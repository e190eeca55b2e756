// Restarting a camera (by command, or by asking for a power cycle) and finding it again.
#include "procedures/Reboot.h"

#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "procedures/Surroundings.h"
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
    return firstCameraWhere(cameras, [&](Camera* candidate) {
        const String::String model(candidate->getModelName());
        const String::String mac(candidate->getMACAddress());
        return (model == modelName && mac == macText) || (model == modelName && mac == alternativeMACText) ||
               (model.startsWith(modelName) && mac == alternativeMACText);
    });
}

bool waitUntilGone(Surroundings& around, Camera* camera, WaitDisplay& wait) {
    const int64_t start = around.clock();
    int silent = 0;
    for (;;) {
        const int64_t roundStart = around.clock();
        switch (around.probe(camera, kGoneProbePaceMilliseconds)) {
            case ProbeAnswer::Other: return true;
            case ProbeAnswer::None:
                if (++silent >= kGoneProbes) return true;
                break;
            case ProbeAnswer::Same: silent = 0; break;
            // Our own side failed: that tells nothing either way.
            case ProbeAnswer::Failed: break;
        }
        const int64_t now = around.clock();
        if (now - start >= kGoneLimitMicroseconds) return false;
        const int64_t spent = now - roundStart;
        const int64_t pace = int64_t{kGoneProbePaceMilliseconds} * 1000;
        if (spent < pace) wait.sleep(static_cast<uint32_t>((pace - spent + 999) / 1000));
    }
}

Camera* rebootCamera(Surroundings& around, Camera* camera, RebootOutcome* outcome) {
    return rebootAndFind(around, camera, String::String(), outcome);
}

Camera* rebootAndFind(Surroundings& around, Camera* camera, String::String alternativeMACText, RebootOutcome* outcome) {
    RebootOutcome ignored;
    RebootOutcome& result = outcome != nullptr ? *outcome : ignored;
    if (camera == nullptr) {
        result = RebootOutcome::NothingSelected;
        printOut("nothing selected\n");
        return nullptr;
    }
    const auto sleeper = sleeperOf(around);
    result = RebootOutcome::ConnectFailed;
    bool byCommand = false;
    {
        OpenedSession session = around.open(camera);
        if (!session) {
            printOut("connect failed\n");
            return camera;
        }
        // A value that cannot be read stays 0: such a camera is power-cycled by hand.
        uint32_t features = 0;
        uint32_t capability = 0;
        session->readRegister(kRegFeatureFlags, features);
        if ((features & kFeatureRebootCapabilityReadable) != 0) session->readRegister(kRegRebootCapability, capability);
        byCommand = (capability & kRebootsOnCommand) != 0;
        if (byCommand) {
            printOut("\nrebooting device - please wait\n");
            session->writeRegister(kRegReboot, kRebootCommand);
        }
    }

    // What finds the camera again and sets it up as it was. The object itself may be gone after
    // the next discovery.
    const String::String modelName(camera->getModelName());
    const String::String macText(camera->getMACAddress());
    const uint32_t address = camera->getCurrentIPAddress();
    const uint32_t mask = camera->getSubnetMask();
    const uint32_t gateway = camera->getDefaultGateway();

    TurnHold powerTurn;  // until the camera is back
    if (byCommand) {
        bool gone;
        {
            WaitDisplay wait("waiting for the camera to go down", sleeper);
            gone = waitUntilGone(around, camera, wait);
        }
        if (!gone) {
            tell("the camera %s still answers %d s after the reboot command: it did not restart\n", macText.c_str(),
                 static_cast<int>(kGoneLimitMicroseconds / 1000000));
            result = RebootOutcome::DidNotRestart;
            return camera;
        }
    } else {
        // Cameras served side by side are power-cycled one at a time, each named for the person at the switch.
        powerTurn = around.takeTurn(TurnKind::PowerCycle);
        const std::string named = std::string(macText.c_str()) + " (" + camera->getCurrentIPAddressText() + "): ";
        tellPersonNow(named + "disconnect device from power\n");
        printOut("\ndisconnect device from power\n");
        {
            WaitDisplay wait("waiting for the camera to lose power", sleeper);
            // The session of each try ends at once: a camera that still takes one still has power.
            while (around.open(camera)) wait.sleep(kPowerPollMilliseconds);
        }
        tellPersonNow(named + "connect device to power\n");
        printOut("connect device to power\n");
    }

    Camera* found = nullptr;
    {
        WaitDisplay wait("waiting for the camera to come back", sleeper);
        while (found == nullptr) {
            around.discover();
            found = findRebootedCamera(around.cameras(), modelName, macText, alternativeMACText);
            wait.sleep(kRediscoveryPauseMilliseconds);
        }
    }
    {
        WaitDisplay wait("giving the camera its address back", sleeper);
        do {
            wait.sleep(kForcePauseMilliseconds);
            around.forceIP(found, address, mask, gateway);
        } while (!around.open(found));
    }
    printOut("device powered up successful\n");
    result = RebootOutcome::Restarted;
    return found;
}
