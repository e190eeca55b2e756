// The program's own GVCP datagrams against bytes written out by hand from the protocol tables.
#include "device/GvcpPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each int is narrowed to a byte, so the lists can be written as plain literals.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A DISCOVERY acknowledge as a camera sends it.
std::vector<uint8_t> discoveryAck() {
    std::vector<uint8_t> ack(256, 0);
    // Bytes 0–1 are the status (0), 2–3 the acknowledge code that isDiscoveryAck checks, 4–5 the
    // length 0xF8 = 248 (256 minus this 8-byte header), and 6–7 the id 1.
    const uint8_t header[] = {0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x00, 0x01};
    std::memcpy(ack.data(), header, sizeof header);
    // Packed as one word this reads 0x00010002, which is what specVersion must give.
    const uint8_t version[] = {0x00, 0x01, 0x00, 0x02};
    std::memcpy(&ack[8], version, 4);
    // Parsing splits the MAC into its high 16 bits (0x000C) and low 32 bits (0x29ABCDEF).
    const uint8_t mac[] = {0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF};
    std::memcpy(&ack[18], mac, 6);
    const uint8_t ip[] = {192, 168, 1, 100};
    std::memcpy(&ack[44], ip, 4);
    const uint8_t mask[] = {255, 255, 255, 0};
    std::memcpy(&ack[60], mask, 4);
    const uint8_t gw[] = {192, 168, 1, 1};
    std::memcpy(&ack[76], gw, 4);
    // The text fields begin at 80, 112, 144, 176, 224 and 240. The serial number and the user name
    // each span 16 bytes, and the user name ends at byte 256.
    std::memcpy(&ack[80], "Maker", 5);
    std::memcpy(&ack[112], "CAM-1", 5);
    std::memcpy(&ack[144], "1.2.345", 7);
    std::memcpy(&ack[176], "Build 4711", 10);
    std::memcpy(&ack[224], "SN0001", 6);
    std::memcpy(&ack[240], "left", 4);
    return ack;
}

TEST(GvcpPackets, DiscoveryCommandBytes) {
    auto command = gvcp::buildDiscoveryCommand();
    // The command is copied into a vector so that it compares with the hand-written bytes.
    EXPECT_EQ(std::vector<uint8_t>(command.begin(), command.end()), bytes({0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}));
}

TEST(GvcpPackets, DiscoveryAckFields) {
    auto datagram = discoveryAck();
    ASSERT_TRUE(gvcp::isDiscoveryAck(datagram));
    gvcp::DiscoveryAck ack = gvcp::parseDiscoveryAck(datagram);
    EXPECT_EQ(ack.specVersion, 0x00010002u);
    EXPECT_EQ(ack.macHigh, 0x000Cu);
    EXPECT_EQ(ack.macLow, 0x29ABCDEFu);
    EXPECT_EQ(ack.currentIP, 0xC0A80164u);
    EXPECT_EQ(ack.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(ack.defaultGateway, 0xC0A80101u);
    EXPECT_EQ(ack.manufacturerName, "Maker");
    EXPECT_EQ(ack.modelName, "CAM-1");
    EXPECT_EQ(ack.deviceVersion, "1.2.345");
    EXPECT_EQ(ack.manufacturerInfo, "Build 4711");
    EXPECT_EQ(ack.serialNumber, "SN0001");
    EXPECT_EQ(ack.userDefinedName, "left");
}

// Without a NUL, the serial number must stop at byte 240 and not run on into the 'U's, and the
// user name must stop at the end of the datagram.
TEST(GvcpPackets, TextsWithoutNulStopAtTheirField) {
    auto datagram = discoveryAck();
    std::memset(&datagram[224], 'S', 16);  // serial number fills its field
    std::memset(&datagram[240], 'U', 16);  // and so does the user name, up to the end
    gvcp::DiscoveryAck ack = gvcp::parseDiscoveryAck(datagram);
    EXPECT_EQ(ack.serialNumber, std::string(16, 'S'));
    EXPECT_EQ(ack.userDefinedName, std::string(16, 'U'));
}

TEST(GvcpPackets, ShortAcknowledgeReadsMissingBytesAsZero) {
    auto datagram = discoveryAck();
    // At 120 bytes the datagram keeps "CAM-1" and three zeroes, but the version and later fields
    // are gone and read as zero.
    datagram.resize(120);  // ends inside the model name
    gvcp::DiscoveryAck ack = gvcp::parseDiscoveryAck(datagram);
    EXPECT_EQ(ack.currentIP, 0xC0A80164u);
    EXPECT_EQ(ack.modelName, "CAM-1");
    EXPECT_EQ(ack.deviceVersion, "");
    EXPECT_EQ(ack.serialNumber, "");

    // Three bytes lack the code byte at offset 3, so the datagram is not a discovery acknowledge.
    // Parsing it still yields zeroes rather than failing.
    auto tiny = bytes({0x00, 0x00, 0x00});
    EXPECT_FALSE(gvcp::isDiscoveryAck(tiny));
    EXPECT_EQ(gvcp::parseDiscoveryAck(tiny).macLow, 0u);
}

TEST(GvcpPackets, OtherAcknowledgeCodesAreNotDiscovery) {
    auto datagram = discoveryAck();
    // 0x05 is the code that classifyForceIpAnswer accepts, so a valid answer of another kind must
    // not pass as discovery.
    datagram[3] = 0x05;
    EXPECT_FALSE(gvcp::isDiscoveryAck(datagram));
}

TEST(GvcpPackets, ForceIpCommandBytes) {
    auto command = gvcp::buildForceIpCommand(0x000C, 0x29ABCDEF, 0x0A000005, 0xFFFF0000, 0x0A000001);
    std::vector<uint8_t> expected(64, 0);
    // The header has length 0x38 = 56 (64 minus 8) and id 1. The MAC follows at bytes 10–15, and
    // the address, mask and gateway sit big-endian at 28, 44 and 60.
    auto head = bytes({0x42, 0x01, 0x00, 0x04, 0x00, 0x38, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF});
    std::copy(head.begin(), head.end(), expected.begin());
    expected[28] = 10; expected[31] = 5;
    expected[44] = 255; expected[45] = 255;
    expected[60] = 10; expected[63] = 1;
    EXPECT_EQ(std::vector<uint8_t>(command.begin(), command.end()), expected);
}

TEST(GvcpPackets, ForceIpAnswers) {
    // The answer counts only when byte 3 is 0x05. Status 0 means Accepted, status 0x8006 means
    // Refused, and a wrong code or a datagram too short for one gives Other.
    EXPECT_EQ(gvcp::classifyForceIpAnswer(bytes({0, 0, 0, 5, 0, 0, 0, 1})), gvcp::ForceIpAnswer::Accepted);
    EXPECT_EQ(gvcp::classifyForceIpAnswer(bytes({0x80, 0x06, 0, 5, 0, 0, 0, 1})), gvcp::ForceIpAnswer::Refused);
    EXPECT_EQ(gvcp::classifyForceIpAnswer(bytes({0, 0, 0, 3, 0, 0, 0, 1})), gvcp::ForceIpAnswer::Other);
    EXPECT_EQ(gvcp::classifyForceIpAnswer(bytes({0, 0, 0})), gvcp::ForceIpAnswer::Other);
}

TEST(GvcpPackets, RegisterAndMemoryPayloads) {
    const uint32_t macRegisters[] = {0x0008, 0x000C};
    // Each register address becomes one big-endian 32-bit word, in the order given.
    EXPECT_EQ(gvcp::readRegRequest(macRegisters), bytes({0, 0, 0, 8, 0, 0, 0, 0x0C}));
    auto write = gvcp::writeRegRequest(0x0938, 8000);
    // 8000 is 0x1F40, written big-endian after the address.
    EXPECT_EQ(std::vector<uint8_t>(write.begin(), write.end()), bytes({0, 0, 0x09, 0x38, 0, 0, 0x1F, 0x40}));
    auto read = gvcp::readMemRequest(0xA5C0, 64);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), bytes({0, 0, 0xA5, 0xC0, 0, 0, 0, 64}));
    // The acknowledge is 4 bytes plus the data rounded up to a multiple of 4: 5 data bytes become
    // 8, for 12 in all.
    EXPECT_EQ(gvcp::readMemAckSize(64), 68u);
    EXPECT_EQ(gvcp::readMemAckSize(5), 12u);
    // Five data bytes travel with three zero bytes of padding.
    auto five = bytes({1, 2, 3, 4, 5});
    EXPECT_EQ(gvcp::writeMemRequest(0x10000, five), bytes({0, 1, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(GvcpPackets, RegisterTranslation) {
    // Only 0xB000–0xB0FF move, keeping their low byte: 0xB088 becomes 0xA388. 0xAFFF and 0xB100,
    // just outside that range, stay as they are.
    struct Case { uint32_t in, out; } cases[] = {
        {0xB000, 0xA300}, {0xB088, 0xA388}, {0xB0FF, 0xA3FF}, {0xAFFF, 0xAFFF}, {0xB100, 0xB100}, {0x0A00, 0x0A00}};
    for (auto c : cases) EXPECT_EQ(gvcp::translateRegisterAddress(c.in), c.out) << std::hex << c.in;
}

TEST(GvcpPackets, AProbeAnswerIsTheCameraItselfAnotherIdentityAtItsAddressOrNothingOfOurs) {
    const uint32_t mine = 0xC0A80164;  // 192.168.1.100, the address in discoveryAck()
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        uint32_t macHigh, macLow, address;
        gvcp::ProbeMatch match;
    };
    std::vector<uint8_t> placeholder = discoveryAck();
    const uint8_t erased[] = {0x10, 0x20, 0x30, 0x40, 0x00, 0x00};
    // The same acknowledge with a different MAC, so the answer comes from another identity at the
    // probed address.
    std::memcpy(&placeholder[18], erased, 6);
    std::vector<uint8_t> refused = discoveryAck();
    refused[1] = 0x06;  // a status other than 0
    std::vector<uint8_t> forceAck = discoveryAck();
    forceAck[3] = 0x05;
    std::vector<uint8_t> shortAck = discoveryAck();
    // At 47 bytes the datagram ends before the last byte of the current address at 44–47.
    shortAck.resize(47);
    const Case cases[] = {
        {"the camera", discoveryAck(), 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::Same},
        {"the placeholder at its address", placeholder, 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::Other},
        {"another camera elsewhere", placeholder, 0x000C, 0x29ABCDEF, 0xC0A80165, gvcp::ProbeMatch::None},
        {"a short datagram", shortAck, 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::None},
        {"an error status", refused, 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::None},
        {"another acknowledge", forceAck, 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::None},
        {"nothing", {}, 0x000C, 0x29ABCDEF, mine, gvcp::ProbeMatch::None},
    };
    // Same needs the MAC and the address to match. Other is a different MAC at the probed address.
    // A wrong address, a cut datagram, a nonzero status, another code or an empty datagram give
    // None.
    for (const Case& c : cases)
        EXPECT_EQ(gvcp::classifyProbeAnswer(c.datagram, c.macHigh, c.macLow, c.address), c.match) << c.what;
}

}  // namespace
