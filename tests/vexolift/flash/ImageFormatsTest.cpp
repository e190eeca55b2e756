// What an image file must be before it is sent: S-record files written by hand record by record, good and
// damaged, and ".pof" files whose length word or image lies inside or outside the file.
#include "flash/ImageFormats.h"

#include "SrecordFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using testfiles::srecord;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A header, two data records at 0x1000 and 0x1008 with 8 and 4 bytes, a count record of 2, and an
// end record.
const std::string kHeader = srecord('0', {0, 0}, {'f', 'w'});
const std::string kData1 = srecord('1', {0x10, 0x00}, {1, 2, 3, 4, 5, 6, 7, 8});
const std::string kData2 = srecord('1', {0x10, 0x08}, {9, 10, 11, 12});
const std::string kCount = srecord('5', {0x00, 0x02}, {});
const std::string kEnd = srecord('9', {0x10, 0x00}, {});

TEST(Srecords, HandWrittenRecordsAgreeWithAKnownLine) {
    // The termination record tools write for address 0, and one data byte worked out by hand: count 0x04 plus
    // data 0x01 is 0x05, whose complement is 0xFA.
    EXPECT_EQ(srecord('9', {0x00, 0x00}, {}), "S9030000FC");
    // The two literals join into one string.
    EXPECT_EQ(srecord('1', {0x00, 0x00}, {0x01}), "S1040000" "01FA");
}

TEST(Srecords, WholeFiles) {
    struct Case {
        const char* name;
        std::string text;
        size_t dataRecords;
    };
    const Case cases[] = {
        {"header, data, count, end", kHeader + "\n" + kData1 + "\n" + kData2 + "\n" + kCount + "\n" + kEnd + "\n", 2},
        {"CR LF line ends", kData1 + "\r\n" + kEnd + "\r\n", 1},
        {"no line feed after the end record", kData1 + "\n" + kEnd, 1},
        {"blank lines and trailing blanks", "\n" + kData1 + "  \n\n" + kEnd + "\n\n\n", 1},
        {"24-bit addresses", srecord('2', {1, 2, 3}, {0xAB, 0xCD}) + "\n" + srecord('8', {1, 2, 3}, {}) + "\n", 1},
        {"32-bit addresses", srecord('3', {1, 2, 3, 4}, {0xAB}) + "\n" + srecord('7', {1, 2, 3, 4}, {}) + "\n", 1},
        {"24-bit count", kData1 + "\n" + srecord('6', {0, 0, 1}, {}) + "\n" + kEnd + "\n", 1},
    };
    for (const Case& c : cases) {
        const flash::SrecordCheck check = flash::checkSrecords(bytesOf(c.text));
        // The reason is streamed into the message so that a failing case shows why it was refused.
        EXPECT_TRUE(check.whole) << c.name << ": " << check.reason;
        // Only S1, S2 and S3 records count: S0, S5, S6 and the termination records add nothing.
        EXPECT_EQ(check.dataRecords, c.dataRecords) << c.name;
    }
    std::string lower = kData1;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Only the hex digits are lowered: the leading 'S' goes back to upper case.
    lower[0] = 'S';
    EXPECT_TRUE(flash::checkSrecords(bytesOf(lower + "\n" + kEnd)).whole) << "hex digits in lower case";
}

TEST(Srecords, DamagedFilesSayWhereAndWhat) {
    std::string badSum = kData1;
    // The last checksum digit always changes: '0' becomes '1', and any other digit becomes '0'.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badCount = kData1;
    // kData1's count is 2 + 8 + 1 = 0x0B. Raising its low digit makes 0x0C, so 12 is claimed while
    // 11 bytes follow.
    badCount[3] = static_cast<char>(badCount[3] + 1);  // the count one more than the bytes
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // kData2 cut to 13 characters leaves 11 hex digits, an odd number. Cut to 14 it leaves 6
    // bytes, 5 after the count byte, against a count of 7. kEnd cut to 8 leaves 2 bytes after its
    // count of 3.
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"only blank lines", "\n\r\n", "no termination record"},
        {"cut before the end record", kHeader + "\n" + kData1 + "\n" + kData2 + "\n", "no termination record"},
        {"cut after an odd digit", kData1 + "\n" + kData2.substr(0, 13), "line 2: the record is cut short"},
        {"cut inside a record", kData1 + "\n" + kData2.substr(0, 14), "line 2: the record holds 5 bytes, its count says 7"},
        {"cut inside the end record", kData1 + "\n" + kEnd.substr(0, 8), "line 2: the record holds 2 bytes, its count says 3"},
        {"no data records", kHeader + "\n" + kEnd + "\n", "no data records"},
        {"checksum", kData1 + "\n" + badSum + "\n" + kEnd, "line 2: checksum mismatch"},
        {"count", badCount + "\n" + kEnd, "line 1: the record holds 11 bytes, its count says 12"},
        {"not hex", kData1.substr(0, 6) + "G" + kData1.substr(7) + "\n" + kEnd, "line 1: 'G' is not a hex digit"},
        {"a NUL byte", kData1.substr(0, 6) + std::string(1, '\0') + kData1.substr(7), "line 1: byte 0x00 is not a hex digit"},
        {"S4 does not exist", srecord('4', {0, 0}, {1}) + "\n" + kEnd, "line 1: record type '4' does not exist"},
        {"not a record", "hello\n" + kEnd, "line 1: not an S-record"},
        {"record after the end", kData1 + "\n" + kEnd + "\n" + kData2 + "\n", "line 3: a record after the termination record"},
        {"S5 count wrong", kData1 + "\n" + kCount + "\n" + kEnd, "line 2: the count record says 2 data records, the file has 1"},
        {"too short for its address", "S304000000FB\n" + kEnd, "line 1: the record is too short for its address"},
        {"a binary image named .srec", std::string("\x7F" "ELF\x02\x01\x01", 7), "line 1: not an S-record"},
    };
    for (const Case& c : cases) {
        const flash::SrecordCheck check = flash::checkSrecords(bytesOf(c.text));
        EXPECT_FALSE(check.whole) << c.name;
        // The expected text is searched for, so the reason may carry more around it.
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
    }
}

// A ".pof" file of `size` bytes with its first 0xFF at `marker` and the bit count 21 bytes after it.
Bytes pofFile(size_t size, size_t marker, uint32_t bits) {
    Bytes file(size, 0x11);
    // The marker and each byte of the word are written only inside the file, so a file may end
    // partway through the length word.
    if (marker < size) file[marker] = 0xFF;
    for (size_t i = 0; i < 4; ++i)
        if (marker + 21 + i < size) file[marker + 21 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return file;
}

TEST(PofImage, InsideOrOutsideTheFile) {
    struct Case {
        const char* name;
        Bytes file;
        flash::PofLayout layout;
        uint64_t length;
        const char* reason;
    };
    // Length is marker + bits / 8, computed wide: the huge bit count gives 10 + 536 870 911 with
    // no wraparound. A bit count of 7 at marker 0 rounds to an empty image.
    const Case cases[] = {
        {"image inside", pofFile(300, 10, 0x400), flash::PofLayout::Image, 138, ""},
        {"image is the whole file", pofFile(138, 10, 0x400), flash::PofLayout::Image, 138, ""},
        {"no FF byte", Bytes(300, 0xFE), flash::PofLayout::NoMarker, 0, "no byte 0xFF"},
        {"ends inside the length word", pofFile(34, 10, 0), flash::PofLayout::LengthWordOutside, 0,
         "the file ends before the image length that follows its first byte 0xFF (offset 10): it is cut short"},
        {"image one byte past the end", pofFile(137, 10, 0x400), flash::PofLayout::ImageOutside, 138,
         "an image of 138 bytes announced, the file holds 137: it is cut short"},
        {"huge bit count", pofFile(300, 10, 0xFFFFFFFF), flash::PofLayout::ImageOutside, 10 + 0xFFFFFFFFull / 8,
         "cut short"},
        {"empty image", pofFile(40, 0, 7), flash::PofLayout::EmptyImage, 0, "the image it announces is empty"},
    };
    for (const Case& c : cases) {
        const flash::PofImage image = flash::inspectPof(c.file);
        EXPECT_EQ(image.layout, c.layout) << c.name;
        EXPECT_EQ(image.length, c.length) << c.name;
        // describePof is given the file size so it can name both numbers, as in "138 bytes
        // announced, the file holds 137".
        const std::string reason = flash::describePof(image, c.file.size());
        // An empty expected reason means a good image must produce no message at all.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "") << c.name;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
}

}  // namespace
