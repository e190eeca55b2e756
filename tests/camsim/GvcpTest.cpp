// GVCP commands on the model: acknowledge layouts, the register and memory map, and bad requests.
#include "CameraTestSupport.h"

#include "Protocol.h"

using namespace camsimtest;
using camsim::Channel;

using Gvcp = CameraFixture;

// The 256-byte discovery acknowledge has an 8-byte header with answer code 0x0003 and length 248.
// After it come the version word at 8, the MAC split over offsets 18 and 20, the IP at 44, the
// mask at 60 and the gateway at 76. NUL-terminated texts start at 80, 112, 144 and 224.
TEST_F(Gvcp, DiscoveryAcknowledgeHasTheFullLayout) {
    Bytes a = ack(gvcp(0x0002, 1, {}, 0x11));
    ASSERT_EQ(a.size(), 256u);
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get16(a, 2), 0x0003u);
    EXPECT_EQ(get16(a, 4), 248u);
    EXPECT_EQ(get16(a, 6), 1u);
    EXPECT_EQ(get32(a, 8), 0x00010002u);
    EXPECT_EQ(get16(a, 18), 0x0030u);
    EXPECT_EQ(get32(a, 20), 0x53112233u);
    EXPECT_EQ(get32(a, 44), camIp);
    EXPECT_EQ(get32(a, 60), 0xFFFFFF00u);
    EXPECT_EQ(get32(a, 76), 0u);
    // Reads a NUL-terminated string that starts at the given offset.
    auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(&a[at])); };
    EXPECT_EQ(text(80), "Vexo Imaging");
    EXPECT_EQ(text(112), "VX-1000");
    EXPECT_EQ(text(144), "1.0.100");
    EXPECT_EQ(text(224), "SN4711");
}

// The model field at 112 holds 32 bytes, so a 40-character model is cut to 31 characters plus a
// NUL. The serial field, which ends at 239, is cut the same way.
TEST_F(Gvcp, DiscoveryTextsAreCutInsideTheirFields) {
    auto c = defaultConfig();
    c.model = std::string(40, 'M');
    c.serial = std::string(20, '9');
    make(c);
    Bytes a = ack(gvcp(0x0002, 1, {}, 0x11));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[112])), std::string(31, 'M'));
    EXPECT_EQ(a[223], 0);
    EXPECT_EQ(a[239], 0);
}

TEST_F(Gvcp, ReadregReadsSeveralAddressesInOneAcknowledge) {
    // Values come back in request order, one 4-byte word each: 8 + 4*4 = 24 bytes.
    Bytes a = ack(readreg(7, {0x0008, 0x000C, 0xA388, 0xA3DC}));
    ASSERT_EQ(a.size(), 24u);
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get16(a, 2), 0x0081u);
    EXPECT_EQ(get16(a, 4), 16u);
    EXPECT_EQ(get16(a, 6), 7u);
    EXPECT_EQ(get32(a, 8), 0x0030u);
    EXPECT_EQ(get32(a, 12), 0x53112233u);
    // With the default feature flags, 0xA388 reads 0x80000000 and 0xA3DC reads 0x10. Both depend
    // on the flags, as the test without them shows.
    EXPECT_EQ(get32(a, 16), 0x80000000u);
    EXPECT_EQ(get32(a, 20), 0x10u);
}

TEST_F(Gvcp, StatusForBadAccesses) {
    takeControl();
    // The descriptor area ends at 0x10000 + 262144 + 512, so the 8-byte read that starts 4 bytes
    // before that end runs past it.
    struct Case {
        const char* what;
        Bytes request;
        unsigned status;
    } cases[] = {
        {"unknown register", readreg(2, {0x1234}), 0x8003},
        {"unaligned register", readreg(3, {0x0009}), 0x8005},
        {"read-only register", writereg(4, 0x0008, 1), 0x8004},
        {"read-only text", writemem(5, 0x0048, Bytes(4, 'x')), 0x8004},
        {"unknown memory", readmem(6, 0x00F00000, 4), 0x8003},
        {"memory count not a multiple of 4", readmem(7, 0x0200, 6), 0x8005},
        {"memory count too large", readmem(8, 0x0200, 540), 0x8002},
        {"memory beyond the descriptor area", readmem(9, 0x10000 + 262144 + 512 - 4, 8), 0x8003},
        {"unknown command", gvcp(0x0070, 10, {}), 0x8001},
        {"empty READREG", gvcp(0x0080, 11, {}), 0x8002},
        {"heartbeat timeout 0", writereg(12, 0x0938, 0), 0x8002},
    };
    // Every acknowledge, error or not, must echo the request id, carry the request's command code
    // plus one, and have a length field that matches its size.
    for (auto& c : cases) {
        Bytes a = ack(c.request);
        ASSERT_GE(a.size(), 8u) << c.what;
        EXPECT_EQ(get16(a, 0), c.status) << c.what;
        // For example, a READREG (0x0080) is answered with 0x0081 even when it fails.
        EXPECT_EQ(get16(a, 2), get16(c.request, 2) + 1) << c.what;
        EXPECT_EQ(get16(a, 6), get16(c.request, 6)) << c.what;
        EXPECT_EQ(get16(a, 4) + 8u, a.size()) << c.what;
    }
}

// With featureFlags 0, the register at 0xA3DC is unknown and 0xA388 reads 0.
TEST_F(Gvcp, RebootCapabilityIsHiddenWithoutTheFeatureFlag) {
    auto c = defaultConfig();
    c.featureFlags = 0;
    make(c);
    EXPECT_EQ(get16(ack(readreg(1, {0xA3DC})), 0), 0x8003u);
    EXPECT_EQ(get32(ack(readreg(2, {0xA388})), 8), 0u);
}

TEST_F(Gvcp, HeaderFaultsAreAnsweredOrIgnored) {
    Bytes wrongLength = readreg(1, {0x0008});
    wrongLength[5] = 8;  // says 8 payload bytes, carries 4
    // A length field that disagrees with the datagram's size gets status 0x800E.
    EXPECT_EQ(get16(ack(wrongLength), 0), 0x800Eu);
    Bytes wrongKey = readreg(2, {0x0008});
    wrongKey[0] = 0x43;
    // A first byte other than 0x42 makes the camera ignore the datagram, and so does a datagram
    // shorter than the 8-byte header.
    EXPECT_TRUE(gv(wrongKey).empty());
    EXPECT_TRUE(gv(Bytes{0x42, 0x01, 0x00}).empty());
    EXPECT_TRUE(gv(gvcp(0x0080, 3, {0, 0, 0, 8}, 0x00)).empty()) << "no acknowledge unless asked for";
}

TEST_F(Gvcp, MemoryRoundTripsAndFixedAreas) {
    takeControl();
    Bytes url = ack(readmem(1, 0x0200, 512));
    ASSERT_EQ(url.size(), 8u + 4 + 512);
    // In the READMEM acknowledge the echoed address sits at offset 8, and the data starts at 12.
    EXPECT_EQ(get32(url, 8), 0x0200u) << "the address is echoed";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&url[12])), "Local:camera.xml;10000;6");
    Bytes desc = ack(readmem(2, 0x10000, 8));
    EXPECT_EQ(std::string(desc.begin() + 12, desc.begin() + 18), "<xml/>");
    Bytes fw = ack(readmem(3, 0xA5C0, 64));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fw[12])), "VX1000");
    // The last 512-byte block of the largest descriptor plus its padding block.
    Bytes block(512, 0x0A);
    block[0] = 'Z';
    // Writes the 512-byte block at offset 262144 of the area that starts at 0x10000; the area must
    // accept it up to its very end.
    Bytes w = ack(writemem(4, 0x10000 + 262144, block));
    EXPECT_EQ(get16(w, 0), 0u);
    EXPECT_EQ(get16(w, 2), 0x0087u);
    // Offset 10 of the WRITEMEM acknowledge holds the number of bytes written.
    EXPECT_EQ(get16(w, 10), 512u);
    Bytes r = ack(readmem(5, 0x10000 + 262144, 512));
    EXPECT_EQ(Bytes(r.begin() + 12, r.end()), block);
    // 0xA800 + 4*63 = 0xA8FC, the word read back below.
    Bytes sensor = ack(writereg(6, 0xA800 + 4 * 63, 0xCAFE));
    EXPECT_EQ(get16(sensor, 0), 0u);
    EXPECT_EQ(get32(ack(readreg(7, {0xA8FC})), 8), 0xCAFEu);
}

TEST_F(Gvcp, ForceIpMovesTheAddressOnlyForItsMac) {
    // A FORCEIP for another MAC is dropped without an acknowledge and changes nothing.
    EXPECT_TRUE(gv(forceip(0x003053000000ull, 0x0A4D0150, 0xFFFFFF00, 0)).empty());
    EXPECT_TRUE(camera->takeLinkActions().empty());
    Bytes a = ack(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFF0000, 0x0A4D0101));
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(get16(a, 0), 0u);
    EXPECT_EQ(get16(a, 2), 0x0005u);
    // A single SetAddress action carries the new address and mask, and the discovery answer then
    // reports the new address.
    auto actions = camera->takeLinkActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, camsim::LinkAction::SetAddress);
    EXPECT_EQ(actions[0].ip, 0x0A4D0150u);
    EXPECT_EQ(actions[0].mask, 0xFFFF0000u);
    EXPECT_EQ(get32(ack(gvcp(0x0002, 2, {}, 0x11)), 44), 0x0A4D0150u);
}

TEST_F(Gvcp, ForceIpIsDroppedWhileAHostHoldsControlAndAddressZeroRestartsTheIpConfiguration) {
    ack(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFFFF00, 0));
    // Another host takes control. The link action left by the earlier FORCEIP is taken out so that
    // only new actions are counted.
    takeControl(other);
    camera->takeLinkActions();
    EXPECT_TRUE(gv(forceip(0x003053112233ull, 0x0A4D0151, 0xFFFFFF00, 0)).empty());
    EXPECT_TRUE(camera->takeLinkActions().empty());
    EXPECT_EQ(camera->ip(), 0x0A4D0150u);
    // Writing 0 to 0x0A00 releases control, and only then does the next FORCEIP get through.
    ASSERT_EQ(get16(ack(writereg(1, 0x0A00, 0), other), 0), 0u);
    // Address 0: back to where the camera comes up by itself, without an acknowledge.
    EXPECT_TRUE(gv(forceip(0x003053112233ull, 0, 0, 0)).empty());
    // The camera returns to camIp and emits one link action to apply it.
    EXPECT_EQ(camera->ip(), camIp);
    ASSERT_EQ(camera->takeLinkActions().size(), 1u);
}

TEST_F(Gvcp, EveryCommandIsLoggedInOrder) {
    ack(readreg(5, {0x0008, 0x000C}));
    ack(writereg(6, 0x0A00, 3));
    ack(readmem(7, 0xA5C0, 64));
    const auto& log = camera->log();
    // Three commands make four lines, because taking control through the write adds a step event
    // after it.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("\"cmd\":\"READREG\",\"req_id\":5"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"addresses\":[\"0x0008\",\"0x000C\"]"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"src\":\"10.77.1.1:50000\""), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("\"values\":[\"0x0003\"]"), std::string::npos) << log[1];
    // Taking control is a step of the camera's, logged after the command that took it.
    EXPECT_NE(log[2].find("\"event\":\"step\",\"step\":\"session\",\"n\":1"), std::string::npos) << log[2];
    EXPECT_NE(log[3].find("\"address\":\"0xA5C0\",\"count\":64"), std::string::npos) << log[3];
}
