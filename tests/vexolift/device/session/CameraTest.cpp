// The camera object built from acknowledges: identity texts, build number, stopwatch.
#include "device/CameraContainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds a zeroed 256-byte acknowledge with code 0x03 at byte 3, the MAC at 18–23, the address
// big-endian at 44–47 and the texts at 112, 144 and 176. The texts are copied without a NUL, so
// the zeroes already there end them.
std::vector<uint8_t> ackWith(const char* model, const char* version, const char* info, uint32_t ip) {
    std::vector<uint8_t> ack(256, 0);
    ack[3] = 0x03;
    ack[18] = 0x00; ack[19] = 0x0C;
    ack[20] = 0x29; ack[21] = 0xAB; ack[22] = 0xCD; ack[23] = 0xEF;
    ack[44] = static_cast<uint8_t>(ip >> 24);
    ack[45] = static_cast<uint8_t>(ip >> 16);
    ack[46] = static_cast<uint8_t>(ip >> 8);
    ack[47] = static_cast<uint8_t>(ip);
    std::memcpy(&ack[112], model, std::strlen(model));
    std::memcpy(&ack[144], version, std::strlen(version));
    std::memcpy(&ack[176], info, std::strlen(info));
    return ack;
}

TEST(Camera, IdentityFromAcknowledge) {
    // 0xC0A80164 is 192.168.1.100. The adapter address and mask are the last two arguments and
    // read back unchanged.
    Camera camera(ackWith("CAM-1", "1.2.345", "", 0xC0A80164), 0xC0A80101, 0xFFFFFF00);
    EXPECT_STREQ(camera.getModelName(), "CAM-1");
    EXPECT_STREQ(camera.getMACAddress(), "000c29abcdef");
    EXPECT_STREQ(camera.getCurrentIPAddressText(), "192.168.1.100");
    EXPECT_EQ(camera.getCurrentIPAddress(), 0xC0A80164u);
    EXPECT_EQ(camera.getAdapterIP(), 0xC0A80101u);
    EXPECT_EQ(camera.getAdapterMask(), 0xFFFFFF00u);
    EXPECT_TRUE(camera.isMarked());
    EXPECT_FALSE(camera.isConnected());
}

TEST(Camera, ShortAcknowledgeLeavesNoTraceOfEarlierDatagrams) {
    auto full = ackWith("LONGMODELNAME", "9.9.9", "Build 1", 0x0A000001);
    Camera first(full, 0, 0);
    auto shortAck = ackWith("X", "", "", 0x0A000002);
    // At 116 bytes the datagram keeps "X" and its zero at 112–113 but has no version or info field
    // at all, so empty results show nothing left over from the first camera.
    shortAck.resize(116);
    Camera second(shortAck, 0, 0);
    EXPECT_STREQ(second.getModelName(), "X");
    EXPECT_STREQ(second.getDeviceVersion(), "");
    EXPECT_STREQ(second.getManufacturerSpecificInformation(), "");
}

TEST(SimpleTimestamp, ElapsedMicrosecondsTruncates) {
    // The expected values are (end − start) × 1 000 000 / frequency, truncated: 1000 ticks at 3
    // 000 000 gives 333.3, so 333.
    EXPECT_EQ(SimpleTimestamp::elapsedMicroseconds(0, 1000, 3000000), 333);
    EXPECT_EQ(SimpleTimestamp::elapsedMicroseconds(500, 1500, 1000000), 1000);
    EXPECT_EQ(SimpleTimestamp::elapsedMicroseconds(0, 999, 1000000000), 0);
}

}  // namespace
