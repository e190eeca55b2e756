// The minimal camera list and camera identity (see the header); replaced by the discovery work.
#include "CameraContainer.h"

#include <cstdio>

Camera::Camera(const char* modelName, const char* deviceVersion, const char* manufacturerInfo,
               const char* serialNumber, uint32_t macHigh, uint32_t macLow, uint32_t currentIP)
    : macHigh(macHigh & 0xFFFF),
      macLow(macLow),
      currentIP(currentIP),
      modelName(modelName),
      deviceVersion(deviceVersion),
      manufacturerInfo(manufacturerInfo),
      serialNumber(serialNumber),
      macText(String::Printf("%04x%08x", this->macHigh, this->macLow)) {}

const char* Camera::getCurrentIPAddressText() {
    ipText = String::Printf("%d.%d.%d.%d", static_cast<int>(currentIP >> 24), static_cast<int>((currentIP >> 16) & 0xFF),
                            static_cast<int>((currentIP >> 8) & 0xFF), static_cast<int>(currentIP & 0xFF));
    return ipText.c_str();
}

int Camera::getBuildNumber() {
    if (buildNumber >= 0) return buildNumber;
    buildNumber = 0;
    if (manufacturerInfo.startsWith("Build")) {
        buildNumber = manufacturerInfo.substring(6).toInt();
    } else {
        int last = deviceVersion.rfind(".");
        if (deviceVersion.find(".") != last) buildNumber = deviceVersion.substring(last + 1).toInt();
    }
    return buildNumber;
}

int CameraContainer::discover() {
    std::fflush(stdout);
    std::fprintf(stderr, "camera discovery is not available in this build\n");
    return 0;
}
