// ICMP echo datagrams: pure encoding and parsing, no I/O.
#include "platform/posix/IcmpPacket.h"

namespace platform::icmp {

namespace {

// Big-endian read; the caller keeps offset + 1 within bytes.
uint16_t load16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

constexpr uint8_t kProtocolIcmp = 1;

}  // namespace

// Carries are folded back in before the complement. Example: {0x08, 0, 0, 0} sums to 0x0800 and
// gives 0xF7FF; a single 0x01 counts as 0x0100 and gives 0xFEFF.
uint16_t checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += load16(bytes, i);
    if (i < bytes.size()) sum += static_cast<uint32_t>(bytes[i]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> encodeEchoRequest(uint16_t identifier, uint16_t sequence, std::span<const uint8_t> payload) {
    std::vector<uint8_t> message(kHeaderLength + payload.size(), 0);
    message[0] = kEchoRequest;
    message[4] = static_cast<uint8_t>(identifier >> 8);
    message[5] = static_cast<uint8_t>(identifier);
    message[6] = static_cast<uint8_t>(sequence >> 8);
    message[7] = static_cast<uint8_t>(sequence);
    for (size_t i = 0; i < payload.size(); ++i) message[kHeaderLength + i] = payload[i];
    // The zero-filled vector leaves the checksum field at 0 while the sum is taken, as the
    // checksum requires.
    const uint16_t sum = checksum(message);
    message[2] = static_cast<uint8_t>(sum >> 8);
    message[3] = static_cast<uint8_t>(sum);
    return message;
}

std::optional<EchoReply> parseEchoReply(std::span<const uint8_t> message) {
    // The code byte must be 0 as well as the type.
    if (message.size() < kHeaderLength || message[0] != kEchoReply || message[1] != 0) return std::nullopt;
    return EchoReply{load16(message, 4), load16(message, 6)};
}

std::optional<EchoReply> parseEchoReplyPacket(std::span<const uint8_t> packet, uint32_t source) {
    // The high nibble is the IP version, the low one the header length in 32-bit words: 0x45 means
    // IPv4 with 20 bytes.
    if (packet.size() < 20 || (packet[0] >> 4) != 4) return std::nullopt;
    const size_t headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (headerLength < 20 || headerLength > packet.size() || packet[9] != kProtocolIcmp) return std::nullopt;
    const uint32_t from = static_cast<uint32_t>(packet[12]) << 24 | static_cast<uint32_t>(packet[13]) << 16 |
                          static_cast<uint32_t>(packet[14]) << 8 | packet[15];
    if (from != source) return std::nullopt;
    // A fragment's first piece would look whole; a reply in pieces is no reply we can judge.
    if ((load16(packet, 6) & 0x3FFF) != 0) return std::nullopt;
    // parseEchoReply checks that what follows the IP header is long enough.
    return parseEchoReply(packet.subspan(headerLength));
}

}  // namespace platform::icmp
