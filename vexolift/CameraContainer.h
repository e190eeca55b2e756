// The camera list and the camera's identity, in the first, minimal form that the front end needs.
// The discovery and session work replaces this unit; until then discover()
// finds nothing and says so.
#pragma once

#include "Stringcls.h"
#include "Vectortemplate.h"

#include <cstdint>

// One discovered device: here only the identity fields that the listing reads.
class Camera : public VectorObject {
public:
    // The identity as a DISCOVERY acknowledge carries it; the MAC address as its upper 16 and
    // lower 32 bits, the address in host byte order.
    Camera(const char* modelName, const char* deviceVersion, const char* manufacturerInfo,
           const char* serialNumber, uint32_t macHigh, uint32_t macLow, uint32_t currentIP);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const char* getModelName() const { return modelName.c_str(); }
    const char* getDeviceVersion() const { return deviceVersion.c_str(); }
    const char* getManufacturerSpecificInformation() const { return manufacturerInfo.c_str(); }
    const char* getSerialNumber() const { return serialNumber.c_str(); }
    // Twelve lower-case hex digits.
    const char* getMACAddress() const { return macText.c_str(); }
    uint32_t getCurrentIPAddress() const { return currentIP; }
    // Dotted decimal; valid until the next call on this camera.
    const char* getCurrentIPAddressText();
    // Worked out on the first call, 0 when none can be found.
    int getBuildNumber();

private:
    uint32_t macHigh;
    uint32_t macLow;
    uint32_t currentIP;
    String::String modelName;
    String::String deviceVersion;
    String::String manufacturerInfo;
    String::String serialNumber;
    String::String macText;
    String::String ipText;
    int32_t buildNumber = -1;
};

class CameraContainer {
public:
    CameraContainer() = default;
    CameraContainer(const CameraContainer&) = delete;
    CameraContainer& operator=(const CameraContainer&) = delete;

    // One discovery pass. Not available in this build: says so on standard error, leaves the
    // list as it is and returns 0.
    int discover();

    CameraVector cameras;
};
