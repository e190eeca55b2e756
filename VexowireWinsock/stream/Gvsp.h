// GVSP datagrams, packet-resend requests and IGMP membership messages: pure functions over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexowire {

inline constexpr size_t kGvspHeaderSize = 8;
// IP (20), UDP (8) and GVSP (8) headers come off the packet size to leave the payload per packet.
inline constexpr int32_t kPacketOverhead = 36;
inline constexpr size_t kResendRequestSize = 20;
inline constexpr size_t kIgmpMessageSize = 8;
inline constexpr uint16_t kPacketResendCommand = 0x0040;
inline constexpr uint8_t kIgmpJoin = 0x16;
inline constexpr uint8_t kIgmpLeave = 0x17;

enum class PacketFormat : uint8_t { Leader = 1, Trailer = 2, Data = 3 };

// What a stream's sizes make of its frames.
struct StreamGeometry {
    uint32_t bufferSize = 0;
    uint32_t packetSize = 0;
    uint32_t payloadPerPacket = 0;  // packet size - 36
    uint32_t packetsPerBlock = 0;   // leader, data packets, trailer
    uint32_t fullDataPackets = 0;
    uint32_t lastDataBytes = 0;     // bytes of the short last data packet, 0 when there is none
};

// The geometry for a caller's sizes; none when no stream can have them (buffer size below 1, packet size
// outside 37..65535).
std::optional<StreamGeometry> streamGeometry(int32_t bufferSize, int32_t packetSize);

struct GvspHeader {
    uint16_t status = 0;
    uint16_t blockId = 0;
    uint8_t format = 0;
    uint32_t packetId = 0;  // 24 bits
};

// The header of a datagram of at least 8 bytes; none for a shorter one.
std::optional<GvspHeader> decodeGvspHeader(std::span<const uint8_t> datagram);

// The leader's 64-bit timestamp (bytes 12-19); bytes the datagram does not have read as 0.
uint64_t leaderTimestamp(std::span<const uint8_t> datagram);

// The 20-byte PACKETRESEND command for packets first..last of a block, sent without acknowledge.
void encodeResendRequest(std::span<uint8_t, kResendRequestSize> out, uint16_t blockId, uint32_t firstPacketId,
                         uint32_t lastPacketId);

// RFC 1071 Internet checksum over the bytes (an odd last byte is padded with 0).
uint16_t internetChecksum(std::span<const uint8_t> bytes);

// An IGMPv2 membership report (join) or leave message for the group (host byte order).
void encodeIgmpMessage(std::span<uint8_t, kIgmpMessageSize> out, bool join, uint32_t groupAddress);

// The ports a multicast stream tries when the caller gives none, in order: from (group mod 933) + 1567
// up to (group mod 933) + 2500 in steps of 13.
std::vector<uint16_t> multicastPortCandidates(uint32_t groupAddress);

}  // namespace vexowire
