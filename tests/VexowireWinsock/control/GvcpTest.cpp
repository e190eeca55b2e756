// Command building and acknowledge checking, against bytes written out by hand.
#include "VexowireWinsock/control/Gvcp.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace vexowire;

namespace {

// 0x42, flag 0x01, command 0x0080, length 4, request id 0x1234, then the payload; 12 is the 8-byte
// header plus 4, and the 0xEE in the thirteenth byte shows nothing is written past it.
TEST(GvcpCommand, ReadregIsLaidOutBigEndian) {
    const std::array<uint8_t, 4> address{0x00, 0x00, 0x0A, 0x04};
    std::array<uint8_t, 13> out;
    out.fill(0xEE);
    ASSERT_EQ(encodeCommand(out, {true, 0x0080, 4, 0x1234}, address), 12u);
    const std::array<uint8_t, 13> expected{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34,
                                           0x00, 0x00, 0x0A, 0x04, 0xEE};
    EXPECT_EQ(out, expected);
}

// Flag byte 0x00 marks a command that wants no acknowledge; the declared length of 2 with no
// payload is written as zeros, giving 8 + 2 = 10 bytes.
TEST(GvcpCommand, UnacknowledgedFlagsAndMissingPayload) {
    std::array<uint8_t, 10> out;
    out.fill(0xEE);
    ASSERT_EQ(encodeCommand(out, {false, 0x0082, 2, 0xFFFF}, {}), 10u);
    const std::array<uint8_t, 10> expected{0x42, 0x00, 0x00, 0x82, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(out, expected);
}

// Eleven bytes cannot hold the 8 header bytes plus 4 payload bytes, so the result is 0.
TEST(GvcpCommand, RefusesTooSmallBuffer) {
    std::array<uint8_t, 11> out{};
    const std::array<uint8_t, 4> payload{1, 2, 3, 4};
    EXPECT_EQ(encodeCommand(out, {true, 0x0080, 4, 1}, payload), 0u);
}

// Ids advance by one and 0xFFFF wraps to 1, never to 0.
TEST(GvcpRequestId, RunsFromOneAndSkipsZero) {
    EXPECT_EQ(nextRequestId(1), 2);
    EXPECT_EQ(nextRequestId(0xFFFE), 0xFFFF);
    EXPECT_EQ(nextRequestId(0xFFFF), 1);
}

// acknowledgeSize is the most payload the caller takes; haveBuffer says whether it gave somewhere
// to put it.
struct CheckCase {
    const char* name;
    std::vector<uint8_t> datagram;
    uint16_t acknowledgeSize;
    bool haveBuffer;
    AcknowledgeVerdict verdict;
};

// Command 0x0080 with request id 0x0102 throughout.
const CheckCase kCheckCases[] = {
    {"valid", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x01, 0x02, 1, 2, 3, 4}, 4, true, AcknowledgeVerdict::Accepted},
    {"validEmpty", {0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x01, 0x02}, 4, true, AcknowledgeVerdict::Accepted},
    {"statusDoesNotMatter", {0x80, 0x06, 0x00, 0x81, 0x00, 0x00, 0x01, 0x02}, 4, true, AcknowledgeVerdict::Accepted},
    {"otherId", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x02, 0x01, 1, 2, 3, 4}, 4, true, AcknowledgeVerdict::NotOurs},
    {"empty", {}, 4, true, AcknowledgeVerdict::NotOurs},
    {"sevenBytes", {0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x01}, 4, true, AcknowledgeVerdict::NotOurs},
    {"pendingAck", {0x00, 0x00, 0x00, 0x89, 0x00, 0x04, 0x01, 0x02, 0, 0, 0, 1}, 4, true, AcknowledgeVerdict::WrongAnswer},
    {"answerIsCommand", {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01, 0x02}, 4, true, AcknowledgeVerdict::WrongAnswer},
    {"lengthShort", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, 16, true,
     AcknowledgeVerdict::LengthMismatch},
    {"lengthBeyondDatagram", {0x00, 0x00, 0x00, 0x81, 0xFF, 0xFF, 0x01, 0x02, 1}, 0xFFFF, true,
     AcknowledgeVerdict::LengthMismatch},
    {"longerThanBuffer", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x01, 0x02, 1, 2, 3, 4}, 3, true,
     AcknowledgeVerdict::TooLong},
    {"noBuffer", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x01, 0x02, 1, 2, 3, 4}, 4, false, AcknowledgeVerdict::NoBuffer},
    // The first failing check decides.
    {"answerBeforeLength", {0x00, 0x00, 0x00, 0x83, 0x00, 0x09, 0x01, 0x02}, 4, false, AcknowledgeVerdict::WrongAnswer},
    {"lengthBeforeSize", {0x00, 0x00, 0x00, 0x81, 0x00, 0x09, 0x01, 0x02}, 4, false, AcknowledgeVerdict::LengthMismatch},
    {"sizeBeforeBuffer", {0x00, 0x00, 0x00, 0x81, 0x00, 0x04, 0x01, 0x02, 1, 2, 3, 4}, 2, false,
     AcknowledgeVerdict::TooLong},
};

// The cases fix the order of checks: a datagram under 8 bytes or with another id is not ours; then
// the answer must be the command plus one; then the length field must equal the payload bytes
// present; then that length must not exceed acknowledgeSize; then a buffer must be given. The
// status is not looked at.
class GvcpAcknowledgeCheck : public ::testing::TestWithParam<CheckCase> {};

// Every case is checked as an answer to command 0x0080 with request id 0x0102.
TEST_P(GvcpAcknowledgeCheck, Verdict) {
    const CheckCase& c = GetParam();
    const AcknowledgeCheck check = checkAcknowledge(c.datagram, 0x0080, 0x0102, c.acknowledgeSize, c.haveBuffer);
    EXPECT_EQ(check.verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, GvcpAcknowledgeCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Header fields are big-endian: 0x80 0x06 gives status 0x8006, and the last two bytes give the
// acknowledge id 0xABCD.
TEST(GvcpAcknowledgeHeader, DecodesFields) {
    const std::vector<uint8_t> datagram{0x80, 0x06, 0x00, 0x83, 0x00, 0x00, 0xAB, 0xCD};
    AcknowledgeHeader header;
    ASSERT_TRUE(decodeAcknowledgeHeader(datagram, header));
    EXPECT_EQ(header.status, 0x8006);
    EXPECT_EQ(header.answer, 0x0083);
    EXPECT_EQ(header.length, 0);
    EXPECT_EQ(header.acknowledgeId, 0xABCD);
}

}  // namespace
