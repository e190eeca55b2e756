// GVSP, packet-resend and IGMP encoding and decoding.
#include "VexowireWinsock/Gvsp.h"

#include "VexowireWinsock/ByteOrder.h"
#include "VexowireWinsock/Gvcp.h"

namespace vexowire {

// Returns nothing when bufferSize is below 1 or packetSize is outside (kPacketOverhead, 0xFFFF].
// Otherwise it splits the buffer into packets that each carry packetSize minus kPacketOverhead
// bytes. Example: with 1000 payload bytes per packet and a 2500-byte buffer, there are 2 full
// packets and 500 last bytes, and packetsPerBlock is 3 + 2 = 5.
std::optional<StreamGeometry> streamGeometry(int32_t bufferSize, int32_t packetSize) {
    // A payload per packet of 0 or less would divide by zero below.
    if (bufferSize < 1 || packetSize <= kPacketOverhead || packetSize > 0xFFFF) return std::nullopt;
    StreamGeometry g;
    g.bufferSize = static_cast<uint32_t>(bufferSize);
    g.packetSize = static_cast<uint32_t>(packetSize);
    g.payloadPerPacket = g.packetSize - kPacketOverhead;
    g.fullDataPackets = g.bufferSize / g.payloadPerPacket;
    g.lastDataBytes = g.bufferSize % g.payloadPerPacket;
    // Rounds the division up, so a partly filled last packet counts as a whole one, then adds 2.
    g.packetsPerBlock = (g.bufferSize + g.payloadPerPacket - 1) / g.payloadPerPacket + 2;
    return g;
}

std::optional<GvspHeader> decodeGvspHeader(std::span<const uint8_t> datagram) {
    if (datagram.size() < kGvspHeaderSize) return std::nullopt;
    GvspHeader h;
    h.status = loadBigEndian16(datagram.subspan<0, 2>());
    h.blockId = loadBigEndian16(datagram.subspan<2, 2>());
    h.format = datagram[4];
    // The packet id is 24 bits wide, big-endian in bytes 5 to 7.
    h.packetId = (uint32_t{datagram[5]} << 16) | (uint32_t{datagram[6]} << 8) | datagram[7];
    return h;
}

// Reads bytes 12 to 19 as a big-endian 64-bit value. Bytes beyond the end of a short datagram stay
// zero: a 15-byte datagram fills only the top three bytes.
uint64_t leaderTimestamp(std::span<const uint8_t> datagram) {
    uint8_t bytes[8] = {};
    for (size_t i = 0; i < 8 && 12 + i < datagram.size(); ++i) bytes[i] = datagram[12 + i];
    const std::span<const uint8_t, 8> all(bytes);
    return (uint64_t{loadBigEndian32(all.subspan<0, 4>())} << 32) | loadBigEndian32(all.subspan<4, 4>());
}

void encodeResendRequest(std::span<uint8_t, kResendRequestSize> out, uint16_t blockId, uint32_t firstPacketId,
                         uint32_t lastPacketId) {
    out[0] = kGvcpKey;
    out[1] = 0x00;  // no acknowledge: the camera answers with the packets themselves
    storeBigEndian16(out.subspan<2, 2>(), kPacketResendCommand);
    // The length counts the 12 bytes after the 8-byte header: stream channel, block id and the two
    // packet ids.
    storeBigEndian16(out.subspan<4, 2>(), 12);
    storeBigEndian16(out.subspan<6, 2>(), 0);   // request id
    storeBigEndian16(out.subspan<8, 2>(), 0);   // stream channel
    storeBigEndian16(out.subspan<10, 2>(), blockId);
    storeBigEndian32(out.subspan<12, 4>(), firstPacketId);
    storeBigEndian32(out.subspan<16, 4>(), lastPacketId);
}

// One's-complement sum of big-endian 16-bit words. An odd last byte is padded with a zero low
// byte, and carries are folded back in. Example: a sum of 0x1FFFE folds to 0xFFFF, which
// complements to 0.
uint16_t internetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += uint32_t{bytes.back()} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void encodeIgmpMessage(std::span<uint8_t, kIgmpMessageSize> out, bool join, uint32_t groupAddress) {
    out[0] = join ? kIgmpJoin : kIgmpLeave;
    out[1] = 0;  // maximum response time
    // The checksum field must be zero while the checksum is computed over the whole message.
    storeBigEndian16(out.subspan<2, 2>(), 0);
    storeBigEndian32(out.subspan<4, 4>(), groupAddress);
    storeBigEndian16(out.subspan<2, 2>(), internetChecksum(out));
}

// Gives 72 ports from base + 1567 to base + 2490 in steps of 13. The largest is 932 + 2490 = 3422,
// so every port fits in 16 bits. Example: group 933 gives base 0 and ports 1567, 1580, …, 2490.
std::vector<uint16_t> multicastPortCandidates(uint32_t groupAddress) {
    const uint32_t base = groupAddress % 933;
    std::vector<uint16_t> ports;
    for (uint32_t port = base + 1567; port <= base + 2500; port += 13) ports.push_back(static_cast<uint16_t>(port));
    return ports;
}

}  // namespace vexowire
