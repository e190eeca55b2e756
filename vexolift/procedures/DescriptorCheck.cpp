// The descriptor file check.
#include "procedures/DescriptorCheck.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "device/DescriptorLocation.h"
#include "procedures/IpForcing.h"
#include "procedures/Procedures.h"
#include "support/ConsoleText.h"
#include "support/Stringcls.h"

#include <algorithm>
#include <cstdio>

namespace {

// The forcing failed: -1, but the abort has been said and no result message follows.
constexpr int kForcingAborted = -1000;

// The corrected location text, between the begin and commit of a descriptor update.
int writeLocation(CameraSession& session, std::span<const uint8_t> text) {
    if (session.writeRegister(kRegDescriptorUpdate, kDescriptorUpdateBegin) != 0) return ResultUploadFailed;
    if (session.writeMemory(kMemFirstUrl, text) != 0) return ResultUploadFailed;
    if (session.writeRegister(kRegDescriptorUpdate, kDescriptorUpdateCommit) != 0) return ResultFlashFailed;
    return ResultDone;
}

int check(Surroundings& around, Camera* camera, bool& locationUnread) {
    if (!isInAdapterSubnet(camera)) {
        std::printf("\ninvalid network settings - forcing ip\n");
        std::fflush(stdout);
        if (!forceFreeAddress(around, camera)) {
            std::printf("failed\n\nabort\n");
            return kForcingAborted;
        }
        std::printf("successful\n\n");
    }
    OpenedSession session = around.open(camera);
    if (!session) return ResultConnectFailed;

    DescriptorFile file;
    const int read = session->readDescriptorFile(file);
    std::printf("Filename: %s\n", printable(file.fileName).c_str());
    std::printf("Address: 0x%08x\n", file.address);
    std::printf("Length: %d\n", file.announcedLength);

    // A location text built from a reading that failed part-way would be wrong: we write nothing.
    if (read != 0 && file.announcedLength != 0) return ResultUploadFailed;
    // Nothing was read at all: there is nothing to measure, and nothing was checked.
    if (read != 0) {
        locationUnread = true;
        std::fflush(stdout);
        std::fprintf(stderr, "the camera's descriptor location (First URL) could not be read\n");
    }
    const int trueLength = measuredDescriptorLength(file.content, file.announcedLength);
    if (trueLength == file.announcedLength) {
        std::printf("XML file length valid\n");
        std::printf("no action necessary\n");
        return ResultDone;
    }
    std::printf("invalid file length: %d\n", trueLength);
    std::printf("correcting...\n");
    std::fflush(stdout);
    const String::String location =
        formatDescriptorLocation(file.fileName.c_str(), file.address, static_cast<uint32_t>(trueLength));
    const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(location.c_str()),
                                        static_cast<size_t>(location.length()) + 1);
    // The text and its zero byte must fit the location area, or the registers behind it suffer.
    if (text.size() > kFirstUrlSize) return ResultUploadFailed;
    HistoryEntry entry(around, camera, "correct descriptor length");
    const int result = writeLocation(*session.session, text);
    if (result == ResultDone)
        waitShown(around, "the camera stores the corrected location", kDescriptorUpdateSettleMilliseconds);
    entry.finish(historyResultOf(result));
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
        // A library that cannot be loaded, or an echo facility that cannot be had; a session that was
        // open has ended on the way out.
        result = ResultTransportMissing;
    }
    if (locationUnread != nullptr) *locationUnread = unread;
    if (result == kForcingAborted) return ResultConnectFailed;
    printResultMessage(result);
    return result;
}
