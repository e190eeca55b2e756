// What does not depend on the system in the packet ring: reading one captured IPv4/UDP packet.
#include "platform/PacketRing.h"

#include "platform/ByteOrder.h"

namespace platform {

namespace {

constexpr size_t kLeastIpHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr uint8_t kUdp = 17;
constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentOffset = 0x1FFF;

}  // namespace

RingPacket parseRingPacket(std::span<const uint8_t> captured, uint32_t localAddress, uint16_t port) {
    if (captured.size() < kLeastIpHeader || captured[0] >> 4 != 4) return {};
    const size_t headerLength = size_t{captured[0] & 0x0Fu} * 4;
    // The link may pad a short packet: the IP length says where it ends.
    const size_t totalLength = byteorder::loadBE16(captured, 2);
    if (headerLength < kLeastIpHeader || totalLength < headerLength || totalLength > captured.size()) return {};
    if (captured[9] != kUdp) return {};
    if (localAddress != 0 && byteorder::loadBE32(captured, 16) != localAddress) return {};
    const uint16_t fragment = byteorder::loadBE16(captured, 6);
    // A later piece has no UDP header to tell its port by; the first piece is told by the port below.
    if ((fragment & kFragmentOffset) != 0) return {RingPacketKind::Fragment, {}};
    if (totalLength < headerLength + kUdpHeader) return {};
    const std::span<const uint8_t> udp = captured.subspan(headerLength, totalLength - headerLength);
    if (byteorder::loadBE16(udp, 2) != port) return {};
    if ((fragment & kMoreFragments) != 0) return {RingPacketKind::Fragment, {}};
    // As the system's own UDP does, a length short of the packet ends the datagram there.
    const size_t udpLength = byteorder::loadBE16(udp, 4);
    if (udpLength < kUdpHeader || udpLength > udp.size()) return {};
    return {RingPacketKind::Datagram, udp.subspan(kUdpHeader, udpLength - kUdpHeader)};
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
    uint64_t sum = uint64_t{byteorder::loadBE32(captured, 12)} + byteorder::loadBE32(captured, 16) + kUdp + udpLength;
    for (size_t i = 0; i + 1 < udpLength; i += 2) sum += byteorder::loadBE16(udp, i);
    if (udpLength % 2 != 0) sum += uint32_t{udp[udpLength - 1]} << 8;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

}  // namespace platform
