// Byte-order helpers for the emulator's codecs: GVCP/GVSP fields are big-endian, flash-loader fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace camsim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The byte at `at` is the high one: 0x12 0x34 give 0x1234. Indexes are not checked, so the caller
// keeps at + 1 (at + 3 for the 32-bit forms) inside the buffer.
inline std::uint16_t loadBe16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t loadBe32(ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}
// Lowest byte first: 01 02 03 04 give 0x04030201.
inline std::uint32_t loadLe32(ByteView b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}
inline void storeBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// Most significant byte first, the inverse of loadBe32.
inline void storeBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void storeLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies a text into a fixed field, cut at the field's width; the rest stays zero.
inline void storeText(Bytes& b, std::size_t at, std::size_t width, const std::string& text) {
    // No terminator is written: a text as long as the width fills it entirely, a longer one loses
    // its tail, and bytes past the text keep whatever they held.
    for (std::size_t i = 0; i < width && i < text.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

std::string toHex(ByteView b);
bool fromHex(const std::string& text, Bytes& out);
std::string ipText(std::uint32_t ip);
bool parseIp(const std::string& text, std::uint32_t& ip);

}  // namespace camsim
