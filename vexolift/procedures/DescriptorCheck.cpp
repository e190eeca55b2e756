// The descriptor file check.
#include "procedures/DescriptorCheck.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "device/DescriptorLocation.h"
#include "procedures/IpForcing.h"
#include "procedures/Procedures.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"
#include "support/Stringcls.h"

#include <algorithm>
#include <cstdio>

namespace {

// The forcing failed: -1, but the abort has been said and no result message follows.
constexpr int kForcingAborted = -1000;

int check(Surroundings& around, Camera* camera, bool& locationUnread) {
    if (!isInAdapterSubnet(camera)) {
        std::printf("\ninvalid network settings - forcing ip\n");
        std::fflush(stdout);
        if (!forceFreeAddress(camera)) {
            std::printf("failed\n\nabort\n");
            return kForcingAborted;
        }
        std::printf("successful\n\n");
    }
    if (around.open(camera) != 0) return ResultConnectFailed;

    const int read = camera->readDescriptorFile();
    const int announced = camera->getDescriptorLength();
    std::printf("Filename: %s\n", printable(camera->getDescriptorFileName()).c_str());
    std::printf("Address: 0x%08x\n", camera->getDescriptorAddress());
    std::printf("Length: %d\n", announced);

    // A location text built from a reading that failed part-way would be wrong: we write nothing.
    if (read != 0 && announced != 0) {
        camera->close();
        return ResultUploadFailed;
    }
    // Nothing was read at all: there is nothing to measure, and nothing was checked.
    if (read != 0) {
        locationUnread = true;
        std::fflush(stdout);
        std::fprintf(stderr, "the camera's descriptor location (First URL) could not be read\n");
    }
    const std::span<const uint8_t> content(camera->getDescriptorContent(), camera->getDescriptorContentSize());
    const int trueLength = measuredDescriptorLength(content, announced);
    int result = ResultDone;
    if (trueLength == announced) {
        std::printf("XML file length valid\n");
        std::printf("no action necessary\n");
    } else {
        std::printf("invalid file length: %d\n", trueLength);
        std::printf("correcting...\n");
        std::fflush(stdout);
        const String::String location = formatDescriptorLocation(
            camera->getDescriptorFileName(), camera->getDescriptorAddress(), static_cast<uint32_t>(trueLength));
        // The text and its zero byte must fit the location area, or the registers behind it suffer.
        if (location.length() + 1 > kFirstUrlAreaSize || camera->writereg(kRegDescriptorUpdate, 1) != 0) {
            result = ResultUploadFailed;
        } else if (camera->writemem(kFirstUrlAddress, reinterpret_cast<const uint8_t*>(location.c_str()),
                                    static_cast<uint16_t>(location.length() + 1)) != 0) {
            result = ResultUploadFailed;
        } else if (camera->writereg(kRegDescriptorUpdate, 3) != 0) {
            result = ResultFlashFailed;
        } else {
            WaitDisplay wait("the camera stores the corrected location");
            wait.sleep(kDescriptorSettleAfterCorrectionMilliseconds);
        }
    }
    camera->close();
    return result;
}

}  // namespace

int measuredDescriptorLength(std::span<const uint8_t> content, int announcedLength) {
    const size_t limit = std::min(content.size(), static_cast<size_t>(std::max(announcedLength, 0)));
    const auto end = std::find(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(limit), 0);
    return static_cast<int>(end - content.begin());
}

int checkDescriptorFile(Surroundings& around, Camera* camera, bool* locationUnread) {
    bool unread = false;
    if (locationUnread != nullptr) *locationUnread = false;
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return ResultDone;
    }
    int result;
    try {
        result = check(around, camera, unread);
    } catch (...) {
        // A library that cannot be loaded, or an echo facility that cannot be had.
        if (camera->isConnected()) camera->close();
        result = ResultTransportMissing;
    }
    if (locationUnread != nullptr) *locationUnread = unread;
    if (result == kForcingAborted) return ResultConnectFailed;
    printResultMessage(result);
    return result;
}
