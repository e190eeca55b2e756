// Big-endian loads and stores for GVCP fields; the one place where byte order is handled.
#pragma once

#include <cstdint>
#include <span>

namespace vexowire {

inline uint16_t loadBigEndian16(std::span<const uint8_t, 2> bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void storeBigEndian16(std::span<uint8_t, 2> bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

inline uint32_t loadBigEndian32(std::span<const uint8_t, 4> bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

inline void storeBigEndian32(std::span<uint8_t, 4> bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

}  // namespace vexowire
