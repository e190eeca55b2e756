// Flash-loader datagrams: layout, byte order and the ".pof" image length, without any I/O.
#pragma once

#include "platform/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace flash {

inline constexpr uint32_t kMagic = 0x12345678;
inline constexpr uint32_t kCommandBegin = 1;
inline constexpr uint32_t kCommandData = 2;
inline constexpr uint32_t kCommandEnd = 3;

// The first word of a begin payload, before the image length.
inline constexpr uint32_t kBeginWord = 0x00010000;

inline constexpr size_t kHeaderLength = 16;
inline constexpr size_t kBeginPayloadLength = 8;
inline constexpr size_t kChunkLength = 512;
// Offset, chunk length and the whole 512-byte area, also for a short last chunk.
inline constexpr size_t kDataPayloadLength = 8 + kChunkLength;
inline constexpr size_t kDataRequestLength = kHeaderLength + kDataPayloadLength;

// A bin loader's reply carries its status in the word at offset 8.
inline constexpr size_t kReplyStatusOffset = 8;
inline constexpr size_t kReplyMinimumLength = kReplyStatusOffset + 4;
// The status with which a bin loader reports that the image is stored.
inline constexpr int32_t kStatusComplete = 3;

// Ports: srec and pof loaders answer on a port of their own, the bin loader answers the sender.
inline constexpr uint16_t kSrecDevicePort = 8704;
inline constexpr uint16_t kSrecReplyPort = 8705;
inline constexpr uint16_t kPofDevicePort = 8706;
inline constexpr uint16_t kPofReplyPort = 8707;
inline constexpr uint16_t kBinDevicePort = 2200;

// The whole request: header (magic, command, sequence, payload length) and payload.
std::vector<uint8_t> encodeRequest(uint32_t command, uint32_t sequence, std::span<const uint8_t> payload);

std::array<uint8_t, kBeginPayloadLength> encodeBeginPayload(uint32_t imageLength);

// The chunk must hold 1 to 512 bytes; the rest of the area is zero.
std::array<uint8_t, kDataPayloadLength> encodeDataPayload(uint32_t offset, std::span<const uint8_t> chunk);

// A parsed request, as a camera sees it.
struct Request {
    uint32_t command = 0;
    uint32_t sequence = 0;
    std::span<const uint8_t> payload;
};

// Nothing when the datagram is shorter than its header, has another magic or announces more
// payload than it carries.
std::optional<Request> decodeRequest(std::span<const uint8_t> datagram);

// The status of a bin loader's reply, read as a signed value (negative statuses are failures);
// nothing when the reply is too short to hold one.
std::optional<int32_t> decodeReplyStatus(std::span<const uint8_t> reply);

// The length of the image that a ".pof" file holds: p + (bits at p + 21) / 8, p being the offset
// of the first 0xFF byte. Nothing when the file has no 0xFF byte, ends before the length word,
// or is shorter than the computed image.
std::optional<size_t> pofImageLength(std::span<const uint8_t> file);

}  // namespace flash
