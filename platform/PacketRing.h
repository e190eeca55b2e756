// Receiving the UDP datagrams addressed to one local IPv4 address and port from a memory-mapped packet ring,
// without a copy per datagram and with one wake-up per block of them, where the system lets the process.
#pragma once

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// What one captured packet (starting at its IPv4 header) is to a ring for (destinations, port).
enum class RingPacketKind {
    Datagram,  // a whole UDP datagram for us: the payload is set
    Fragment,  // a piece of a datagram for us: the ring cannot carry it whole
    Foreign,   // a UDP datagram to our port but not to an address of ours on the adapter (routed through us)
    Other,     // not for us, or not a well-formed IPv4/UDP packet
};

struct RingPacket {
    RingPacketKind kind = RingPacketKind::Other;
    std::span<const uint8_t> payload;  // inside the captured bytes
    uint32_t source = 0;               // the sender's address (host byte order), for datagrams and pieces
};

// Reads the captured bytes of one packet, never past their end. destinations (host byte order) are the
// addresses a socket bound to the port would take the datagram for on the adapter; empty takes any destination.
// Pure: no system call, so it is tested everywhere.
RingPacket parseRingPacket(std::span<const uint8_t> captured, std::span<const uint32_t> destinations, uint16_t port);

// The ones' complement sum (RFC 1071) of bytes, read as big-endian 16-bit words (an odd last byte padded with
// zero), added to initial, folded to 16 bits. Fast enough to check every packet at line rate.
uint16_t onesComplementSum(std::span<const uint8_t> bytes, uint32_t initial = 0);

// The UDP checksum of a packet that parseRingPacket took as a datagram holds, or the sender sent none (0).
// The ring's packets have not passed the system's UDP, so where the adapter did not check it, we do.
bool udpChecksumHolds(std::span<const uint8_t> captured);

// Which datagrams a ring takes: those the stream's socket, bound to the port on every address, takes from the
// adapter that leads to the camera.
struct RingScope {
    // An address of this host on the adapter to listen on (host byte order); 0: every adapter.
    uint32_t adapterAddress = 0;
    // The multicast group the socket joined; 0: a unicast stream, to this host's addresses on the adapter.
    uint32_t group = 0;
    // The camera's address: only its pieces of a datagram mean the stream must go to the socket. 0: anyone's.
    uint32_t source = 0;
};

// What a ring counted since it was opened.
struct RingCounts {
    uint64_t drops = 0;            // datagrams the system dropped for a full ring, as last looked at
    uint64_t foreign = 0;          // datagrams to our port for an address not ours here (routed), not taken
    uint64_t strangerPieces = 0;   // pieces of oversized datagrams from others than the camera, not taken
    uint64_t badChecksums = 0;     // datagrams whose UDP checksum did not hold
    uint64_t adapterErrors = 0;    // errors the adapter reported (link down, adapter removed)
    uint64_t rebinds = 0;          // times the ring was bound again to an adapter that came back
    uint64_t wakeUps = 0;          // waits that ended before their time (data, an error, the socket's shut-down)
    uint64_t emptyWakeUps = 0;     // of those, the ones that brought nothing to hand out
    uint64_t merged = 0;           // packets merged from several datagrams, cut apart
    uint64_t segments = 0;         // datagrams those held
};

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

    // A ring for the datagrams of scope to port. Not open where the system has no such ring (Windows) or the
    // process may not capture packets. offload: packets the system merged from several datagrams of one
    // sender (receive offload) come with their segment size and are cut apart again; where the system cannot
    // tell the segment size, the ring is opened without (offloading false).
    static PacketRing open(const RingScope& scope, uint16_t port, RingSize size = {}, bool offload = false);
    bool isOpen() const;
    void close();

    // Gives the datagrams of the last receive back to the system, waits at most timeoutMicroseconds (0: only
    // what is there now, -1: as long as it takes) and takes the next batch: how many, 0 when none came, -1 when
    // the wait failed. The socket is the one bound to the port: when it is shut down the wait ends at once.
    int receive(UdpSocket& socket, int64_t timeoutMicroseconds);
    // Payload of datagram i of the last receive, valid until the next receive or close.
    std::span<const uint8_t> datagram(size_t index) const;

    // A piece of a datagram from the camera came (it sends datagrams larger than the network carries): the
    // stream must be taken from the socket instead. Stays set.
    bool fragmented() const;
    bool offloading() const;
    RingCounts counts() const;

private:
    struct Ring;
    explicit PacketRing(std::unique_ptr<Ring> ring);
    std::unique_ptr<Ring> ring_;
};

}  // namespace platform
