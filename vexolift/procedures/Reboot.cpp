// Restarting a camera (by command, or by asking for a power cycle) and finding it again.
#include "procedures/Reboot.h"

#include "device/CameraContainer.h"
#include "platform/Time.h"
#include "procedures/Procedures.h"
#include "support/StatusLine.h"

#include <cstdio>

namespace {

constexpr uint32_t kPowerPollMilliseconds = 3000;
constexpr uint32_t kRediscoveryPauseMilliseconds = 1000;
constexpr uint32_t kForcePauseMilliseconds = 1000;

void print(const char* text) {
    StatusLine::console().clear();
    std::fputs(text, stdout);
    std::fflush(stdout);
}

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

Camera* rebootCamera(Camera* camera, bool* rebooted) { return rebootAndFind(camera, String::String(), rebooted); }

Camera* rebootAndFind(Camera* camera, String::String alternativeMACText, bool* rebooted) {
    if (rebooted != nullptr) *rebooted = false;
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return nullptr;
    }
    if (openCameraSession(camera) != 0) {
        print("connect failed\n");
        return camera;
    }
    // A value that cannot be read stays 0: such a camera is power-cycled by hand.
    uint32_t features = 0;
    uint32_t capability = 0;
    camera->readreg(kRegFeatureFlags, features);
    if ((features & kFeatureRebootCapabilityReadable) != 0) camera->readreg(kRegRebootCapability, capability);
    const bool byCommand = (capability & kRebootsOnCommand) != 0;
    if (byCommand) {
        print("\nrebooting device - please wait\n");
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

    if (!byCommand) {
        print("\ndisconnect device from power\n");
        {
            WaitDisplay wait("waiting for the camera to lose power");
            while (openCameraSession(camera) == 0) {
                camera->close();
                wait.sleep(kPowerPollMilliseconds);
            }
        }
        print("connect device to power\n");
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
    print("device powered up successful\n");
    if (rebooted != nullptr) *rebooted = true;
    return found;
}
