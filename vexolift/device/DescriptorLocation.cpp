// The descriptor location text of the First URL register.
#include "device/DescriptorLocation.h"

#include <algorithm>
#include <string>

DescriptorLocation parseDescriptorLocation(std::span<const uint8_t> firstUrl) {
    // A camera that fills the area without a NUL still ends at its end.
    const auto end = std::find(firstUrl.begin(), firstUrl.end(), uint8_t{0});
    const std::string text(firstUrl.begin(), end);
    String::StringTokenizer tokens{String::String(text.c_str())};
    tokens.nextToken(String::String(":"));
    DescriptorLocation location;
    location.fileName = tokens.nextToken(String::String(";"));
    location.address = static_cast<uint32_t>(tokens.nextToken(String::String(";")).hexToInt());
    location.length = tokens.nextToken().hexToInt();
    return location;
}

String::String formatDescriptorLocation(const char* fileName, uint32_t address, uint32_t length) {
    return String::Printf("Local:%s;%X;%X", fileName, address, length);
}
