// What a packet ring hands the stream receiver: one captured packet (anything the network sends, and what the
// kernel's filter may let by) read for a stream's addresses and port, its UDP checksum, and a merged packet cut
// by the segment size of its offload header.
//
// Input: [destinations:1, count mod 5][destination:4]...[port:2][offload header:10][captured packet: the rest].
#include "FuzzInput.h"
#include "platform/PacketRing.h"
#include "platform/posix/MergedDatagram.h"

#include <array>

namespace {

// The plain sum one big-endian word at a time, against which the wide one is checked.
uint16_t plainSum(std::span<const uint8_t> b) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) sum += uint32_t{b[i]} << 8 | b[i + 1];
    if (b.size() % 2 != 0) sum += uint32_t{b.back()} << 8;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::vector<uint32_t> destinations(input.byte() % 5);
    for (uint32_t& d : destinations) d = input.u32();
    const uint16_t port = input.u16();
    const std::vector<uint8_t> header = input.bytes(platform::gro::kRingOffloadHeaderBytes);
    const std::vector<uint8_t> captured = input.rest();

    FUZZ_CHECK(platform::onesComplementSum(captured) == plainSum(captured));
    (void)platform::udpChecksumHolds(captured);

    const platform::RingPacket r = platform::parseRingPacket(captured, destinations, port);
    if (r.kind != platform::RingPacketKind::Datagram) {
        FUZZ_CHECK(r.payload.empty());
        return 0;
    }
    // The payload lies inside the captured bytes, after at least an IPv4 and a UDP header.
    FUZZ_CHECK(r.payload.data() >= captured.data() + 28 || r.payload.empty());
    FUZZ_CHECK(r.payload.data() + r.payload.size() <= captured.data() + captured.size());

    const uint32_t segmentSize = platform::gro::ringSegmentSize(header);
    std::array<platform::gro::Segment, 64> pieces{};
    const size_t n = platform::gro::splitSegments({0, static_cast<uint32_t>(r.payload.size()), segmentSize, false},
                                                  SIZE_MAX, pieces);
    // In order, end to end, each inside the payload and no longer than the segment size.
    uint32_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(pieces[i].offset == at);
        FUZZ_CHECK(pieces[i].offset + pieces[i].length <= r.payload.size());
        FUZZ_CHECK(segmentSize == 0 || pieces[i].length <= segmentSize);
        at += pieces[i].length;
    }
    FUZZ_CHECK(n == 64 || at == r.payload.size());
    return 0;
}
