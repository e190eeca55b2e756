// Receiving the UDP datagrams addressed to one local IPv4 address and port from a memory-mapped packet ring,
// without a copy per datagram and with one wake-up per block of them, where the system lets the process.
#pragma once

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// What one captured packet (starting at its IPv4 header) is to a ring for (address, port).
enum class RingPacketKind {
    Datagram,  // a whole UDP datagram for us: the payload is set
    Fragment,  // a piece of a datagram for us: the ring cannot carry this stream whole
    Other,     // not for us, or not a well-formed IPv4/UDP packet
};

struct RingPacket {
    RingPacketKind kind = RingPacketKind::Other;
    std::span<const uint8_t> payload;  // inside the captured bytes
};

// Reads the captured bytes of one packet, never past their end. localAddress (host byte order) 0 takes any
// destination address. Pure: no system call, so it is tested everywhere.
RingPacket parseRingPacket(std::span<const uint8_t> captured, uint32_t localAddress, uint16_t port);

// The UDP checksum of a packet that parseRingPacket took as a datagram holds, or the sender sent none (0).
// The ring's packets have not passed the system's UDP, so where the adapter did not check it, we do.
bool udpChecksumHolds(std::span<const uint8_t> captured);

// The ring's memory: blocks handed between the system and us as a whole.
struct RingSize {
    size_t blockBytes = size_t{1} << 20;  // a multiple of the page size
    size_t blocks = 32;
};

// A move-only owner of one ring.
class PacketRing {
public:
    PacketRing();
    ~PacketRing();
    PacketRing(PacketRing&& other) noexcept;
    PacketRing& operator=(PacketRing&& other) noexcept;
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // A ring for the datagrams to (localAddress, port); localAddress 0 takes them on every interface, to any
    // address. Not open where the system has no such ring (Windows) or the process may not capture packets.
    static PacketRing open(uint32_t localAddress, uint16_t port, RingSize size = {});
    bool isOpen() const;
    void close();

    // Gives the datagrams of the last receive back to the system, waits at most timeoutMicroseconds (0: only
    // what is there now, -1: as long as it takes) and takes the next batch: how many, 0 when none came, -1 when
    // the wait failed. The socket is the one bound to the port: when it is shut down the wait ends at once.
    int receive(UdpSocket& socket, int64_t timeoutMicroseconds);
    // Payload of datagram i of the last receive, valid until the next receive or close.
    std::span<const uint8_t> datagram(size_t index) const;

    // A piece of a datagram for us came (the datagram was larger than the network carries): the stream must be
    // taken from the socket instead. Stays set.
    bool fragmented() const;
    // Datagrams the system dropped for a full ring since it was opened, as last looked at.
    uint64_t drops() const;

private:
    struct Ring;
    explicit PacketRing(std::unique_ptr<Ring> ring);
    std::unique_ptr<Ring> ring_;
};

}  // namespace platform
