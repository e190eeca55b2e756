// GVSP, packet-resend and IGMP encoding and decoding.
#include "VexowireWinsock/stream/Gvsp.h"

#include "VexowireWinsock/control/Gvcp.h"
#include "platform/ByteOrder.h"

namespace vexowire {

// Example: buffer size 10500 and packet size 1036 give 1000 bytes per packet, 10 full data
// packets, a 500-byte last one and 13 packets per block (11 data, leader and trailer).
std::optional<StreamGeometry> streamGeometry(int32_t bufferSize, int32_t packetSize) {
    // A payload per packet of 0 or less would divide by zero below.
    if (bufferSize < 1 || packetSize <= kPacketOverhead || packetSize > 0xFFFF) return std::nullopt;
    StreamGeometry g;
    g.bufferSize = static_cast<uint32_t>(bufferSize);
    g.packetSize = static_cast<uint32_t>(packetSize);
    g.payloadPerPacket = g.packetSize - kPacketOverhead;
    g.fullDataPackets = g.bufferSize / g.payloadPerPacket;
    g.lastDataBytes = g.bufferSize % g.payloadPerPacket;
    // Rounds the data packets up so a short last one counts, then adds 2 for the leader and
    // trailer.
    g.packetsPerBlock = (g.bufferSize + g.payloadPerPacket - 1) / g.payloadPerPacket + 2;
    return g;
}

std::optional<GvspHeader> decodeGvspHeader(std::span<const uint8_t> datagram) {
    if (datagram.size() < kGvspHeaderSize) return std::nullopt;
    GvspHeader h;
    h.status = byteorder::loadBE16(datagram, 0);
    h.blockId = byteorder::loadBE16(datagram, 2);
    h.format = datagram[4];
    // A 24-bit big-endian id in bytes 5 to 7.
    h.packetId = (uint32_t{datagram[5]} << 16) | (uint32_t{datagram[6]} << 8) | datagram[7];
    return h;
}

uint64_t leaderTimestamp(std::span<const uint8_t> datagram) {
    return uint64_t{byteorder::loadBE32(datagram, 12)} << 32 | byteorder::loadBE32(datagram, 16);
}

void encodeResendRequest(std::span<uint8_t, kResendRequestSize> out, uint16_t blockId, uint32_t firstPacketId,
                         uint32_t lastPacketId) {
    out[0] = kGvcpKey;
    out[1] = 0x00;  // no acknowledge: the camera answers with the packets themselves
    byteorder::storeBE16(out, 2, kPacketResendCommand);
    // The length of what follows the 8-byte command header: 20 - 8 = 12.
    byteorder::storeBE16(out, 4, 12);
    byteorder::storeBE16(out, 6, 0);   // request id
    byteorder::storeBE16(out, 8, 0);   // stream channel
    byteorder::storeBE16(out, 10, blockId);
    byteorder::storeBE32(out, 12, firstPacketId);
    byteorder::storeBE32(out, 16, lastPacketId);
}

uint16_t internetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    // Adds the bytes as big-endian 16-bit words into a 32-bit sum, so carries are kept for
    // folding.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += uint32_t{bytes.back()} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void encodeIgmpMessage(std::span<uint8_t, kIgmpMessageSize> out, bool join, uint32_t groupAddress) {
    out[0] = join ? kIgmpJoin : kIgmpLeave;
    out[1] = 0;  // maximum response time
    // The checksum field is zeroed first, because the checksum below is computed over the whole
    // message including this field.
    byteorder::storeBE16(out, 2, 0);
    byteorder::storeBE32(out, 4, groupAddress);
    byteorder::storeBE16(out, 2, internetChecksum(out));
}

std::vector<uint16_t> multicastPortCandidates(uint32_t groupAddress) {
    const uint32_t base = groupAddress % 933;
    std::vector<uint16_t> ports;
    // The base is 0..932, and 13k ≤ 933 allows k = 0..71, so there are 72 candidates, the highest
    // at most 3432.
    for (uint32_t port = base + 1567; port <= base + 2500; port += 13) ports.push_back(static_cast<uint16_t>(port));
    return ports;
}

}  // namespace vexowire
