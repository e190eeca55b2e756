// ICMP echo datagrams as the Linux echo facility sends and receives them: pure encoding and parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::icmp {

inline constexpr uint8_t kEchoReply = 0;
inline constexpr uint8_t kEchoRequest = 8;
inline constexpr size_t kHeaderLength = 8;

// The Internet checksum (RFC 1071) over the bytes; an odd last byte is padded with zero.
uint16_t checksum(std::span<const uint8_t> bytes);

// Type 8, code 0, checksum, identifier, sequence (big-endian), then the payload.
std::vector<uint8_t> encodeEchoRequest(uint16_t identifier, uint16_t sequence, std::span<const uint8_t> payload);

struct EchoReply {
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

// An ICMP message that starts at the first byte (what a datagram ICMP socket delivers): the echo
// reply's identifier and sequence, or nothing for any other message or a short one.
std::optional<EchoReply> parseEchoReply(std::span<const uint8_t> message);

// An IPv4 packet as a raw socket delivers it: nothing unless it is a whole echo reply from `source`
// (host byte order) carried by ICMP behind a well-formed IPv4 header.
std::optional<EchoReply> parseEchoReplyPacket(std::span<const uint8_t> packet, uint32_t source);

}  // namespace platform::icmp
