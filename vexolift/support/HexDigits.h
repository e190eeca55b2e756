// Hex digits in texts we read (S-records, checksum lists) and write (hashes).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hexdigits {

// The value of one hex digit in either case; -1 for any other character.
inline int valueOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two lower-case digits a byte.
inline std::string lowerCase(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace hexdigits
