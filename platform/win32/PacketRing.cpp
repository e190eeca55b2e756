// Windows has no packet ring: a ring never opens and the stream keeps its socket.
#include "platform/PacketRing.h"

namespace platform {

struct PacketRing::Ring {};

PacketRing::PacketRing() = default;
PacketRing::PacketRing(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}
PacketRing::~PacketRing() = default;
PacketRing::PacketRing(PacketRing&& other) noexcept = default;
PacketRing& PacketRing::operator=(PacketRing&& other) noexcept = default;

PacketRing PacketRing::open(const RingScope&, uint16_t, RingSize, bool) { return PacketRing(); }
bool PacketRing::isOpen() const { return false; }
void PacketRing::close() {}
int PacketRing::receive(UdpSocket&, int64_t) { return -1; }
std::span<const uint8_t> PacketRing::datagram(size_t) const { return {}; }
bool PacketRing::fragmented() const { return false; }
bool PacketRing::offloading() const { return false; }
RingCounts PacketRing::counts() const { return {}; }

}  // namespace platform
