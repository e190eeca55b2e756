// GVSP datagrams for stream tests, written out byte by byte from the packet layout (not with the library's code).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace stream_testing {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kLeader = 1, kTrailer = 2, kData = 3;

// status, block id (16), format, packet id (24), then the payload.
inline Bytes gvsp(uint16_t blockId, uint8_t format, uint32_t packetId, const Bytes& payload = {},
                  uint16_t status = 0) {
    const uint8_t header[8] = {static_cast<uint8_t>(status >> 8),   static_cast<uint8_t>(status),
                               static_cast<uint8_t>(blockId >> 8),  static_cast<uint8_t>(blockId),
                               format,
                               static_cast<uint8_t>(packetId >> 16), static_cast<uint8_t>(packetId >> 8),
                               static_cast<uint8_t>(packetId)};
    // Sized once: growing an 8-byte vector by insert trips a false array-bounds warning of MinGW's GCC 12.
    Bytes out(sizeof header + payload.size());
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + sizeof header);
    return out;
}

// A leader whose bytes 12-19 of the datagram carry the timestamp.
inline Bytes leader(uint16_t blockId, uint64_t timestamp) {
    Bytes payload(28, 0);
    for (int i = 0; i < 8; ++i) payload[4 + i] = static_cast<uint8_t>(timestamp >> (56 - 8 * i));
    return gvsp(blockId, kLeader, 0, payload);
}

// The image byte at offset i of the frame with this block id.
inline uint8_t imageByte(uint16_t blockId, uint32_t offset) { return static_cast<uint8_t>(blockId * 7 + offset); }

// Every packet of one frame of bufferSize bytes cut into payloadPerPacket pieces: leader, data, trailer.
inline std::vector<Bytes> framePackets(uint16_t blockId, uint32_t bufferSize, uint32_t payloadPerPacket,
                                       uint64_t timestamp = 0) {
    std::vector<Bytes> packets{leader(blockId, timestamp)};
    uint32_t id = 1;
    for (uint32_t offset = 0; offset < bufferSize; offset += payloadPerPacket, ++id) {
        Bytes payload;
        for (uint32_t i = offset; i < bufferSize && i < offset + payloadPerPacket; ++i)
            payload.push_back(imageByte(blockId, i));
        packets.push_back(gvsp(blockId, kData, id, payload));
    }
    packets.push_back(gvsp(blockId, kTrailer, id, Bytes(8, 0)));
    return packets;
}

}  // namespace stream_testing
