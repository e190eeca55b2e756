// Flash-loader datagrams: layout, byte order and the ".pof" image length, without any I/O.
#include "flash/FlashProtocol.h"

#include "flash/ImageFormats.h"

#include <algorithm>

namespace flash {

// The 16-byte header is four little-endian words (magic, command, sequence, payload length), then
// the payload; an end command with an empty payload gives a datagram of just the 16 header bytes.
std::vector<uint8_t> encodeRequest(uint32_t command, uint32_t sequence, std::span<const uint8_t> payload) {
    std::vector<uint8_t> datagram(kHeaderLength + payload.size());
    byteorder::storeLE32(datagram, 0, kMagic);
    byteorder::storeLE32(datagram, 4, command);
    byteorder::storeLE32(datagram, 8, sequence);
    byteorder::storeLE32(datagram, 12, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), datagram.begin() + kHeaderLength);
    return datagram;
}

// Both words are little-endian: a length of 1000 gives the bytes 00 00 01 00 E8 03 00 00.
std::array<uint8_t, kBeginPayloadLength> encodeBeginPayload(uint32_t imageLength) {
    std::array<uint8_t, kBeginPayloadLength> payload{};
    byteorder::storeLE32(payload, 0, kBeginWord);
    byteorder::storeLE32(payload, 4, imageLength);
    return payload;
}

std::array<uint8_t, kDataPayloadLength> encodeDataPayload(uint32_t offset, std::span<const uint8_t> chunk) {
    std::array<uint8_t, kDataPayloadLength> payload{};
    // A chunk longer than 512 bytes is cut to 512; the payload stays 520 bytes, so a last chunk of
    // 100 bytes sends length word 100 followed by 412 zero bytes.
    const size_t length = std::min(chunk.size(), kChunkLength);
    byteorder::storeLE32(payload, 0, offset);
    byteorder::storeLE32(payload, 4, static_cast<uint32_t>(length));
    std::copy_n(chunk.begin(), length, payload.begin() + 8);
    return payload;
}

std::optional<Request> decodeRequest(std::span<const uint8_t> datagram) {
    if (datagram.size() < kHeaderLength || byteorder::loadLE32(datagram, 0) != kMagic) return std::nullopt;
    const uint32_t payloadLength = byteorder::loadLE32(datagram, 12);
    // The size is at least 16 here, so the subtraction cannot wrap; bytes past the announced
    // payload are left out of the span.
    if (payloadLength > datagram.size() - kHeaderLength) return std::nullopt;
    return Request{byteorder::loadLE32(datagram, 4), byteorder::loadLE32(datagram, 8), datagram.subspan(kHeaderLength, payloadLength)};
}

// The word is cast to signed, so a camera's negative status comes back negative.
std::optional<int32_t> decodeReplyStatus(std::span<const uint8_t> reply) {
    if (reply.size() < kReplyMinimumLength) return std::nullopt;
    return static_cast<int32_t>(byteorder::loadLE32(reply, kReplyStatusOffset));
}

// Only the Image and EmptyImage layouts give a length; an empty image gives 0, not nothing.
std::optional<size_t> pofImageLength(std::span<const uint8_t> file) {
    const PofImage image = inspectPof(file);
    if (image.layout != PofLayout::Image && image.layout != PofLayout::EmptyImage) return std::nullopt;
    return static_cast<size_t>(image.length);
}

}  // namespace flash
