// The First URL text a camera announces and the descriptor it holds: the location parsed, the true
// length measured, and the corrected text that the check would write back.
//
// Input: 512 bytes of First URL area, then the descriptor's bytes as read.
#include "FuzzInput.h"
#include "device/CameraRegisters.h"
#include "device/DescriptorLocation.h"
#include "procedures/DescriptorCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::vector<uint8_t> firstUrl = input.bytes(kFirstUrlSize);
    const std::vector<uint8_t> content = input.rest();
    const DescriptorLocation location = parseDescriptorLocation(firstUrl);
    FUZZ_CHECK(location.fileName.length() < kFirstUrlSize);
    const int measured = measuredDescriptorLength(content, location.length);
    FUZZ_CHECK(measured >= 0 && static_cast<size_t>(measured) <= content.size());
    FUZZ_CHECK(location.length < 0 || measured <= location.length);
    const String::String corrected =
        formatDescriptorLocation(location.fileName.c_str(), location.address, static_cast<uint32_t>(measured));
    // A text that no longer fits the area is refused before anything is written; one that fits
    // reads back as what was meant.
    if (corrected.length() + 1 <= kFirstUrlSize) {
        const auto* text = reinterpret_cast<const uint8_t*>(corrected.c_str());
        const DescriptorLocation again = parseDescriptorLocation(std::span<const uint8_t>(text, corrected.length()));
        FUZZ_CHECK(again.address == location.address && again.length == measured);
    }
    return 0;
}
