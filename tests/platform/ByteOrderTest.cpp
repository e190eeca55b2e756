// The wire's byte order, against bytes written out by hand: big- and little-endian fields at an offset, and
// a span too short for a field, which reads as zero and is never written past.
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteOrder, FieldsAtAnOffsetInBothOrders) {
    const Bytes bytes = {0xAA, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(byteorder::loadBE16(bytes, 1), 0x1234);
    EXPECT_EQ(byteorder::loadBE32(bytes, 1), 0x12345678u);
    EXPECT_EQ(byteorder::loadLE32(bytes, 1), 0x78563412u);

    Bytes out(7, 0);
    byteorder::storeBE16(out, 0, 0xC0A8);
    byteorder::storeBE32(out, 2, 0x0A4D0114);  // 10.77.1.20 as it goes on the wire
    EXPECT_EQ(out, (Bytes{0xC0, 0xA8, 0x0A, 0x4D, 0x01, 0x14, 0x00}));
    byteorder::storeLE32(out, 3, 0x12345678);  // the flash loaders' fields
    EXPECT_EQ(out, (Bytes{0xC0, 0xA8, 0x0A, 0x78, 0x56, 0x34, 0x12}));
}

TEST(ByteOrder, AShortSpanReadsZeroWhereItEndsAndIsNeverWrittenPast) {
    const Bytes bytes = {0x12, 0x34, 0x56};
    EXPECT_EQ(byteorder::loadBE32(bytes, 0), 0x12345600u);
    EXPECT_EQ(byteorder::loadLE32(bytes, 1), 0x00005634u);
    EXPECT_EQ(byteorder::loadBE16(bytes, 3), 0);
    EXPECT_EQ(byteorder::loadBE32({}, 0), 0u);

    std::array<uint8_t, 6> guarded = {0, 0, 0, 0, 0, 0xEE};
    const std::span<uint8_t> three(guarded.data(), 3);
    byteorder::storeBE32(three, 1, 0x11223344);
    byteorder::storeLE32(three, 2, 0x55667788);
    EXPECT_EQ(guarded, (std::array<uint8_t, 6>{0, 0x11, 0x88, 0, 0, 0xEE}));
}

}  // namespace
