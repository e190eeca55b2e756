// The procedures' surroundings on the network.
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "device/Vexowire.h"
#include "platform/Time.h"

#include <memory>

void NetworkSurroundings::discover() { list_.discover(); }

const CameraVector& NetworkSurroundings::cameras() { return list_.cameras; }

int NetworkSurroundings::open(Camera* camera) { return camera->open(std::make_unique<Vexowire>(libraryName_), 3); }

void NetworkSurroundings::close(Camera* camera) { camera->close(); }

int NetworkSurroundings::readRegister(Camera* camera, uint32_t address, uint32_t& value) {
    return camera->readreg(address, value);
}

int NetworkSurroundings::writeRegister(Camera* camera, uint32_t address, uint32_t value) {
    return camera->writereg(address, value);
}

ProbeAnswer NetworkSurroundings::probe(Camera* camera, uint32_t timeoutMilliseconds) {
    return camera->probe(timeoutMilliseconds * 1000);
}

int NetworkSurroundings::forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) {
    return camera->forceIP(address, mask, gateway);
}

int64_t NetworkSurroundings::clock() { return platform::monotonicMicroseconds(); }

void NetworkSurroundings::sleep(uint32_t milliseconds) { platform::sleepMilliseconds(milliseconds); }

Camera* firstCameraWhere(const CameraVector& cameras, const std::function<bool(Camera*)>& rule) {
    for (int i = 0; i < cameras.size(); ++i)
        if (rule(cameras.at(i))) return cameras.at(i);
    return nullptr;
}
