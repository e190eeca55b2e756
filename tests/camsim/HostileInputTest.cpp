// Whatever arrives from the network, the model answers within bounds or stays quiet; it never reads past a datagram.
#include "CameraTestSupport.h"

#include <random>

using namespace camsimtest;
using camsim::Channel;

using HostileInput = CameraFixture;

TEST_F(HostileInput, EveryCutOfEveryValidRequestIsHandled) {
    takeControl();
    const Bytes requests[] = {readreg(1, {0x0008, 0x000C}), writereg(2, 0xA408, 1), readmem(3, 0x0200, 512),
                              writemem(4, 0x0200, Bytes(8, 'a')), forceip(0x003053112233ull, camIp, 0xFFFFFF00, 0),
                              gvcp(0x0002, 5, {}, 0x11), gvcp(0x0040, 0, Bytes(12, 0), 0)};
    for (const Bytes& full : requests) {
        for (std::size_t n = 0; n <= full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + n);
            for (auto& o : gv(cut)) {
                ASSERT_GE(o.bytes.size(), 8u);
                ASSERT_LE(o.bytes.size(), 8u + 540);
                EXPECT_EQ(get16(o.bytes, 4) + 8u, o.bytes.size());
                if (n < full.size()) {
                    EXPECT_NE(get16(o.bytes, 0), 0u) << "a cut request is never a success";
                }
            }
        }
    }
    const Bytes flash[] = {flashBegin(600), flashData(0, Bytes(512, 1)), flashEnd()};
    for (const Bytes& full : flash)
        for (std::size_t n = 0; n < full.size(); ++n)
            for (Channel ch : {Channel::Srec, Channel::Pof, Channel::Bin}) {
                auto out = send(ch, Bytes(full.begin(), full.begin() + n), host);
                for (auto& o : out) EXPECT_EQ(o.bytes.size(), 12u);
            }
}

TEST_F(HostileInput, RandomDatagramsOnEveryPort) {
    std::mt19937 rng(4711);
    for (int i = 0; i < 20000; ++i) {
        Bytes b(rng() % 700);
        for (auto& v : b) v = std::uint8_t(rng());
        // Half of them look like GVCP or the flash loader, to get past the first checks.
        if (b.size() >= 8 && i % 2) b[0] = 0x42, b[4] = std::uint8_t((b.size() - 8) >> 8), b[5] = std::uint8_t(b.size() - 8);
        if (b.size() >= 16 && i % 4 == 1) b[0] = 0x78, b[1] = 0x56, b[2] = 0x34, b[3] = 0x12;
        Channel ch = Channel(i % 4);
        camsim::Endpoint from{hostIp, std::uint16_t(40000 + i % 3)};
        for (auto& o : send(ch, b, from)) ASSERT_LE(o.bytes.size(), 8u + 540);
        if (i % 1000 == 0) tick(1000);
    }
    // Still a camera: it was never told anything that should have silenced it for long.
    tick(10000);
    EXPECT_EQ(ack(gvcp(0x0002, 1, {}, 0x11)).size(), 256u);
}
