// Byte order of the wire, the one place where it is handled for the program and the library: big-endian
// (GVCP, GVSP, IP) and little-endian (the flash loaders' datagrams) loads and stores at an offset of a span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace byteorder {

// Loads read the bytes a span lacks as zero, so that a short datagram yields neutral values instead of a
// read past its end. Stores write only the bytes that fit the span.

inline uint8_t byteAt(std::span<const uint8_t> bytes, size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

inline void putByte(std::span<uint8_t> bytes, size_t offset, uint8_t value) {
    if (offset < bytes.size()) bytes[offset] = value;
}

inline uint16_t loadBE16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(byteAt(bytes, offset) << 8 | byteAt(bytes, offset + 1));
}

inline uint32_t loadBE32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t{byteAt(bytes, offset)} << 24 | uint32_t{byteAt(bytes, offset + 1)} << 16 |
           uint32_t{byteAt(bytes, offset + 2)} << 8 | byteAt(bytes, offset + 3);
}

inline void storeBE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    putByte(bytes, offset, static_cast<uint8_t>(value >> 8));
    putByte(bytes, offset + 1, static_cast<uint8_t>(value));
}

inline void storeBE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    storeBE16(bytes, offset, static_cast<uint16_t>(value >> 16));
    storeBE16(bytes, offset + 2, static_cast<uint16_t>(value));
}

inline uint32_t loadLE32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t{byteAt(bytes, offset)} | uint32_t{byteAt(bytes, offset + 1)} << 8 |
           uint32_t{byteAt(bytes, offset + 2)} << 16 | uint32_t{byteAt(bytes, offset + 3)} << 24;
}

inline void storeLE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) putByte(bytes, offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace byteorder
