// Flash-loader datagram layout against bytes written by hand, and the ".pof" image length.
#include "flash/FlashProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FlashRequest, BeginIsHeaderAndTwoLittleEndianWords) {
    const auto payload = flash::encodeBeginPayload(0x0A0B0C0D);
    // The 16-byte header holds four little-endian words: the magic, the command (1), the sequence
    // (7) and the payload length (8). The two payload words follow, the second being the argument
    // 0x0A0B0C0D.
    const Bytes expected = {0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                            0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0D, 0x0C, 0x0B, 0x0A};
    EXPECT_EQ(flash::encodeRequest(1, 7, payload), expected);
}

TEST(FlashRequest, EndHasHeaderOnly) {
    // With no payload the length word is 0, and the sequence 0x01020304 appears byte-reversed.
    const Bytes expected = {0x78, 0x56, 0x34, 0x12, 0x03, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(flash::encodeRequest(3, 0x01020304, {}), expected);
}

TEST(FlashRequest, ShortLastChunkStillFillsTheWholeArea) {
    const Bytes chunk = {0xAA, 0xBB, 0xCC};
    const auto payload = flash::encodeDataPayload(0x400, chunk);
    const Bytes request = flash::encodeRequest(2, 0, payload);
    // 536 is the 16-byte header plus the offset and count words plus a 512-byte data area. The
    // length word 0x208 = 520 counts the full area, not the 3 bytes.
    ASSERT_EQ(request.size(), 536u);
    const Bytes head = {0x78, 0x56, 0x34, 0x12, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x02, 0, 0,
                        0x00, 0x04, 0, 0, 0x03, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0x00};
    EXPECT_EQ(Bytes(request.begin(), request.begin() + head.size()), head);
}

TEST(FlashRequest, DecodeRefusesWhatIsNotARequest) {
    const Bytes good = flash::encodeRequest(2, 9, Bytes{1, 2, 3});
    const auto decoded = flash::decodeRequest(good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, 2u);
    EXPECT_EQ(decoded->sequence, 9u);
    EXPECT_EQ(Bytes(decoded->payload.begin(), decoded->payload.end()), (Bytes{1, 2, 3}));

    // This copy is one byte shorter than its length word says.
    const Bytes shortOfPayload(good.begin(), good.end() - 1);
    Bytes otherMagic = good;
    otherMagic[0] = 0x79;
    // All three are refused: the payload comes up short, the magic differs, or 15 bytes cannot
    // hold the 16-byte header.
    for (const Bytes& bad : {shortOfPayload, otherMagic, Bytes(good.begin(), good.begin() + 15)})
        EXPECT_FALSE(flash::decodeRequest(bad));
}

TEST(FlashReply, StatusIsSignedWordAtOffsetEight) {
    EXPECT_EQ(flash::decodeReplyStatus(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}), 3);
    // 0xFFFFFFFD read as a signed word is −3. The trailing ninth byte is ignored, and only a reply
    // under 12 bytes has no status.
    EXPECT_EQ(flash::decodeReplyStatus(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 9}), -3);
    EXPECT_FALSE(flash::decodeReplyStatus(Bytes(11, 0)));
    EXPECT_FALSE(flash::decodeReplyStatus({}));
}

// A file with its first 0xFF at `marker` and the bit count `bits` 21 bytes after it.
Bytes pofFile(size_t size, size_t marker, uint32_t bits) {
    Bytes file(size, 0x11);
    file[marker] = 0xFF;
    // The word at marker + 21 is written only when all four of its bytes fit. The 0x11 filler
    // keeps the marker the only 0xFF.
    if (marker + 25 <= size) byteorder::storeLE32(file, marker + 21, bits);
    return file;
}

struct PofCase {
    const char* name;
    Bytes file;
    std::optional<size_t> length;
};

TEST(PofImageLength, FromTheFirstFFByteAndItsBitCount) {
    Bytes twoMarkers = pofFile(300, 100, 0x400);
    twoMarkers[5] = 0xFF;
    // The first 0xFF is at 5, so its bit count sits at 26: 400 bits are 50 bytes, and the expected
    // length is 5 + 50 = 55.
    byteorder::storeLE32(twoMarkers, 26, 8 * 50);
    // Length = marker + bits / 8, rounded down: 10 + 1024 / 8 = 138, and 0x407 = 1031 also gives
    // 138. The result is nullopt when this exceeds the file, when the word does not fit, or when
    // there is no 0xFF.
    const PofCase cases[] = {
        {"marker at 10, 1024 bits", pofFile(300, 10, 0x400), 138},
        {"bit count rounds down", pofFile(300, 10, 0x407), 138},
        {"image is the whole file", pofFile(138, 10, 0x400), 138},
        {"image one byte longer than the file", pofFile(137, 10, 0x400), std::nullopt},
        {"no bits", pofFile(40, 0, 0), 0},
        {"file ends with the length word", pofFile(35, 10, 8 * 20), 30},
        {"file ends inside the length word", pofFile(34, 10, 0), std::nullopt},
        {"marker is the last byte", pofFile(11, 10, 0), std::nullopt},
        {"huge bit count", pofFile(300, 10, 0xFFFFFFFF), std::nullopt},
        {"no FF byte", Bytes(300, 0xFE), std::nullopt},
        {"empty file", Bytes{}, std::nullopt},
        {"first of two markers counts", twoMarkers, 55},
    };
    for (const PofCase& c : cases) EXPECT_EQ(flash::pofImageLength(c.file), c.length) << c.name;
}

}  // namespace
