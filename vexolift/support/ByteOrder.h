// Byte-order helpers: every multi-byte field of a datagram is read and written through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace byteorder {

// Big-endian (GVCP, GVSP). Bytes beyond the span read as zero, so a short datagram yields
// neutral values instead of reading out of bounds.
inline uint8_t byteAt(std::span<const uint8_t> bytes, size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}
inline uint16_t loadBE16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(byteAt(bytes, offset) << 8 | byteAt(bytes, offset + 1));
}
inline uint32_t loadBE32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(byteAt(bytes, offset)) << 24 | static_cast<uint32_t>(byteAt(bytes, offset + 1)) << 16 |
           static_cast<uint32_t>(byteAt(bytes, offset + 2)) << 8 | byteAt(bytes, offset + 3);
}
inline void storeBE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}
inline void storeBE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
}

// Little-endian (the flash loader's datagrams).
inline uint32_t loadLE32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(byteAt(bytes, offset)) | static_cast<uint32_t>(byteAt(bytes, offset + 1)) << 8 |
           static_cast<uint32_t>(byteAt(bytes, offset + 2)) << 16 | static_cast<uint32_t>(byteAt(bytes, offset + 3)) << 24;
}
inline void storeLE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace byteorder

namespace byteorder {

// A host-order IPv4 address as the 32-bit value whose bytes in memory are in network order.
inline uint32_t toNetworkOrder(uint32_t hostOrder) {
    uint8_t bytes[4];
    storeBE32(bytes, 0, hostOrder);
    uint32_t value;
    __builtin_memcpy(&value, bytes, 4);
    return value;
}

// The reverse of toNetworkOrder.
inline uint32_t fromNetworkOrder(uint32_t networkOrder) {
    uint8_t bytes[4];
    __builtin_memcpy(bytes, &networkOrder, 4);
    return loadBE32(bytes, 0);
}

}  // namespace byteorder
