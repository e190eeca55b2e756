// What does not depend on the system in the packet ring: reading one captured IPv4/UDP packet.
#include "platform/PacketRing.h"

#include "platform/ByteOrder.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kLeastIpHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr uint8_t kUdp = 17;
constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentOffset = 0x1FFF;

bool accepted(std::span<const uint32_t> destinations, uint32_t destination) {
    if (destinations.empty()) return true;
    for (uint32_t d : destinations)
        if (d == destination) return true;
    return false;
}

}  // namespace

RingPacket parseRingPacket(std::span<const uint8_t> captured, std::span<const uint32_t> destinations, uint16_t port) {
    if (captured.size() < kLeastIpHeader || captured[0] >> 4 != 4) return {};
    const size_t headerLength = size_t{captured[0] & 0x0Fu} * 4;
    // The link may pad a short packet: the IP length says where it ends.
    const size_t totalLength = byteorder::loadBE16(captured, 2);
    if (headerLength < kLeastIpHeader || totalLength < headerLength) return {};
    if (captured[9] != kUdp) return {};
    const uint32_t source = byteorder::loadBE32(captured, 12);
    const bool ours = accepted(destinations, byteorder::loadBE32(captured, 16));
    const uint16_t fragment = byteorder::loadBE16(captured, 6);
    // A later piece has no UDP header to tell its port by; the first piece is told by the port below.
    if ((fragment & kFragmentOffset) != 0)
        return ours && totalLength <= captured.size() ? RingPacket{RingPacketKind::Fragment, {}, source} : RingPacket{};
    if (totalLength < headerLength + kUdpHeader || captured.size() < headerLength + kUdpHeader) return {};
    if (byteorder::loadBE16(captured, headerLength + 2) != port) return {};
    // To our port but for another host (routed or bridged through this one): the socket would not take it. The
    // kernel's filter hands such packets over cut short, only to have them counted.
    if (!ours) return {RingPacketKind::Foreign, {}, source};
    if (totalLength > captured.size()) return {};
    const std::span<const uint8_t> udp = captured.subspan(headerLength, totalLength - headerLength);
    if ((fragment & kMoreFragments) != 0) return {RingPacketKind::Fragment, {}, source};
    // As the system's own UDP does, a length short of the packet ends the datagram there.
    const size_t udpLength = byteorder::loadBE16(udp, 4);
    if (udpLength < kUdpHeader || udpLength > udp.size()) return {};
    return {RingPacketKind::Datagram, udp.subspan(kUdpHeader, udpLength - kUdpHeader), source};
}

uint16_t onesComplementSum(std::span<const uint8_t> bytes, uint32_t initial) {
    // Summed as native 64-bit words in two independent lanes, each counting its carries apart to add them back at
    // the end (the ones' complement sum wraps its carries around). The sum does not depend on the byte order it
    // is taken in, so one swap at the end (on a little-endian machine) gives the big-endian sum (RFC 1071, 2.B).
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    uint64_t a = 0, b = 0, carriesA = 0, carriesB = 0;
    for (; n >= 16; p += 16, n -= 16) {
        uint64_t w[2];
        std::memcpy(w, p, sizeof w);
        carriesA += __builtin_add_overflow(a, w[0], &a) ? 1 : 0;
        carriesB += __builtin_add_overflow(b, w[1], &b) ? 1 : 0;
    }
    // What is left (fewer than 16 bytes), padded with zeros to whole words; an odd last byte is then the high half
    // of a big-endian word, as it must be.
    uint64_t tail[2] = {0, 0};
    if (n != 0) std::memcpy(tail, p, n);  // an empty span may have no data pointer at all
    carriesA += __builtin_add_overflow(a, tail[0], &a) ? 1 : 0;
    carriesB += __builtin_add_overflow(b, tail[1], &b) ? 1 : 0;
    // A carry out of 64 bits is worth 2^64, which is 1 in a ones' complement sum of 16-bit words.
    uint64_t sum = (a & 0xFFFFFFFF) + (a >> 32) + (b & 0xFFFFFFFF) + (b >> 32) + carriesA + carriesB;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t folded = static_cast<uint16_t>(sum);
    if constexpr (std::endian::native == std::endian::little)
        folded = static_cast<uint16_t>((folded >> 8) | (folded << 8));
    uint64_t total = uint64_t{folded} + initial;
    while (total >> 16 != 0) total = (total & 0xFFFF) + (total >> 16);
    return static_cast<uint16_t>(total);
}

bool udpChecksumHolds(std::span<const uint8_t> captured) {
    if (captured.size() < kLeastIpHeader) return false;
    const size_t headerLength = size_t{captured[0] & 0x0Fu} * 4;
    const size_t totalLength = byteorder::loadBE16(captured, 2);
    if (headerLength < kLeastIpHeader || totalLength < headerLength + kUdpHeader || totalLength > captured.size())
        return false;
    const std::span<const uint8_t> udp = captured.subspan(headerLength, totalLength - headerLength);
    const size_t udpLength = byteorder::loadBE16(udp, 4);
    if (udpLength < kUdpHeader || udpLength > udp.size()) return false;
    if (byteorder::loadBE16(udp, 6) == 0) return true;
    // The ones' complement sum over the pseudo-header (addresses, protocol, UDP length) and the datagram, the
    // checksum field included, comes to all ones when the checksum holds.
    const uint32_t source = byteorder::loadBE32(captured, 12), destination = byteorder::loadBE32(captured, 16);
    const uint32_t pseudo = (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + kUdp +
                            static_cast<uint32_t>(udpLength);
    return onesComplementSum(udp.first(udpLength), pseudo) == 0xFFFF;
}

}  // namespace platform
