// The descriptor location text of the First URL register: "Local:<file name>;<address>;<length>", the
// two numbers in hexadecimal.
#pragma once

#include "support/Stringcls.h"

#include <cstdint>
#include <span>

struct DescriptorLocation {
    String::String fileName;
    uint32_t address = 0;
    // As announced; a hostile camera may announce anything, negative values included.
    int length = 0;
};

// Reads the text up to its NUL or the end of the bytes; whatever stands before the first ":" is
// skipped, and numbers end at their first character that is no hexadecimal digit.
DescriptorLocation parseDescriptorLocation(std::span<const uint8_t> firstUrl);

// "Local:%s;%X;%X" with the name, the address and the length, numbers without leading zeros.
String::String formatDescriptorLocation(const char* fileName, uint32_t address, uint32_t length);
