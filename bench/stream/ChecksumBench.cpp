// The packet ring's UDP checksum check on packets of 1500 and 9000 bytes: nanoseconds per packet for the wide
// ones' complement sum, beside the plain sum one 16-bit word at a time that it replaced. Median of 7 rounds.
//   build/bin/bench_stream_checksum [--rounds 7] [--packets 200000]
#include "platform/ByteOrder.h"
#include "platform/PacketRing.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An IPv4/UDP packet of ipLength bytes with random payload and a checksum that holds.
Bytes packet(size_t ipLength, std::mt19937& random) {
    Bytes b(ipLength);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    const size_t udpLength = ipLength - 20;
    const uint8_t header[] = {0x45, 0, static_cast<uint8_t>(ipLength >> 8), static_cast<uint8_t>(ipLength),
                              0,    0, 0x40, 0,
                              64,   17, 0, 0, 10, 77, 1, 20, 10, 77, 1, 1, 0x0F, 0x74, 0xC3, 0x50,
                              static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0};
    std::memcpy(b.data(), header, sizeof header);
    const uint32_t pseudo = 0x0A4D + 0x0114 + 0x0A4D + 0x0101 + 17 + static_cast<uint32_t>(udpLength);
    uint16_t sum = platform::onesComplementSum(std::span<const uint8_t>(b).subspan(20), pseudo);
    const uint16_t check = static_cast<uint16_t>(~sum) == 0 ? 0xFFFF : static_cast<uint16_t>(~sum);
    b[26] = static_cast<uint8_t>(check >> 8), b[27] = static_cast<uint8_t>(check);
    return b;
}

// The sum as it was written before: one big-endian word at a time.
bool plainChecksumHolds(const Bytes& b) {
    const size_t udpLength = size_t{b[24]} << 8 | b[25];
    uint64_t sum = uint64_t{byteorder::loadBE32(b, 12)} + byteorder::loadBE32(b, 16) + 17 + udpLength;
    for (size_t i = 0; i + 1 < udpLength; i += 2) sum += uint32_t{b[20 + i]} << 8 | b[21 + i];
    if (udpLength % 2 != 0) sum += uint32_t{b[20 + udpLength - 1]} << 8;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

template <typename Check>
double nanosecondsPerPacket(const std::vector<Bytes>& packets, size_t count, Check check) {
    size_t holds = 0;
    const int64_t start = platform::monotonicMicroseconds();
    for (size_t i = 0; i < count; ++i) holds += check(packets[i % packets.size()]) ? 1 : 0;
    const int64_t elapsed = platform::monotonicMicroseconds() - start;
    if (holds != count) {
        std::fprintf(stderr, "a checksum did not hold: the benchmark's packets are wrong\n");
        std::exit(1);
    }
    return double(elapsed) * 1000.0 / double(count);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    size_t count = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--packets") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    }
    std::mt19937 random(1);
    std::printf("%-8s %12s %12s   (ns per packet, median of %d rounds of %zu packets)\n", "packet", "wide sum",
                "plain sum", rounds, count);
    for (size_t size : {size_t{1500}, size_t{9000}}) {
        // 64 packets, more than one of which fits in the first-level cache, as in a ring's block.
        std::vector<Bytes> packets;
        for (int i = 0; i < 64; ++i) packets.push_back(packet(size, random));
        std::vector<double> wide, plain;
        for (int r = 0; r < rounds; ++r) {
            wide.push_back(
                nanosecondsPerPacket(packets, count, [](const Bytes& b) { return platform::udpChecksumHolds(b); }));
            plain.push_back(nanosecondsPerPacket(packets, count / 4, plainChecksumHolds));
        }
        std::printf("%-8zu %12.1f %12.1f\n", size, median(wide), median(plain));
    }
    return 0;
}
