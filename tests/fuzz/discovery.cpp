// DISCOVERY acknowledges from the network merged into the camera list over passes, and everything the
// program then reads of the cameras: identity texts, build number, subnet test, calibration file name,
// the reboot's search.
//
// Input: records of [kind:1][length:2][datagram]; kind bit 0 ends a pass (sweep, then a new pass),
// bit 1 takes the datagram on a second adapter.
#include "FuzzInput.h"
#include "device/CameraContainer.h"
#include "procedures/FullUpgrade.h"
#include "procedures/IpForcing.h"
#include "procedures/Reboot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CameraContainer container;
    while (!input.empty()) {
        const uint8_t kind = input.byte();
        const std::vector<uint8_t> datagram = input.block();
        if (kind & 1) {
            container.sweep();
            container.unmarkAll();
        }
        const uint32_t adapter = (kind & 2) ? 0xC0A80001 : 0x0A4D0101;
        container.takeAnswer(datagram, adapter, 0xFFFFFF00);
    }
    for (int i = 0; i < container.cameras.size(); ++i) {
        Camera* camera = container.cameras.at(i);
        FUZZ_CHECK(std::strlen(camera->getMACAddress()) == 12);
        FUZZ_CHECK(std::strlen(camera->getModelName()) <= 32);  // a full field has no terminator
        FUZZ_CHECK(std::strlen(camera->getSerialNumber()) <= 16);
        (void)camera->getDeviceVersion();
        (void)camera->getManufacturerSpecificInformation();
        (void)camera->getCurrentIPAddressText();
        (void)camera->getBuildNumber();
        (void)isInAdapterSubnet(camera);
        if (auto name = calibrationFileNameFor(camera->getModelName(), camera->getSerialNumber()))
            FUZZ_CHECK(std::strchr(name->c_str(), '/') == nullptr && std::strchr(name->c_str(), '\\') == nullptr);
        FUZZ_CHECK(findRebootedCamera(container.cameras, camera->getModelName(), camera->getMACAddress(), "") != nullptr);
    }
    return 0;
}
