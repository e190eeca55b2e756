// The vendor's SHA256SUMS, as sha256sum writes it: what is taken, what makes the list unusable, and how a
// file's name finds its hash.
#include "procedures/ChecksumList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two distinct well-formed 64-digit hashes; the tests rely only on their form and on their
// differing.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The text goes to the parser as a span over the string's bytes, so bytes such as a byte-order
// mark or a zero byte reach it unchanged.
ChecksumList parse(const std::string& text) {
    return ChecksumList::parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// A null from find becomes the text "not listed", so a missing entry compares like any hash.
std::string hashOf(const ChecksumList& list, const std::string& name) {
    const ChecksumList::Digest* digest = list.find(name);
    return digest == nullptr ? "not listed" : digestText(*digest);
}

TEST(ChecksumList, TheFormsSha256sumWrites) {
    const ChecksumList list = parse("\xEF\xBB\xBF" + kAbc + "  VX1000_2_0.srec\n" +  // text mode, after a byte-order mark
                                    kEmpty + " *VX1000_2_0.pof\r\n" +                // binary mode, CR LF
                                    "# made by the vendor\n\n" +                     // a comment and an empty line
                                    kAbc + "  ./VX1000_2_0.xml\n" +                  // a leading ./
                                    "\\" + kEmpty + "  odd\\\\name\\nx.bin\n" +      // an escaped name
                                    kAbc + "  name with  blanks.ge2\n" +
                                    kAbc + "  VX1000_2_0.srec");                    // listed again, same hash
    ASSERT_TRUE(list.usable()) << list.problem();
    // Seven hash lines but five names: the repeated srec line with the same hash adds no entry,
    // and the comment and the empty line are skipped.
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(hashOf(list, "VX1000_2_0.srec"), kAbc);
    EXPECT_EQ(hashOf(list, "VX1000_2_0.pof"), kEmpty);
    EXPECT_EQ(hashOf(list, "VX1000_2_0.xml"), kAbc);
    // The line's leading backslash marks its name as escaped: the doubled backslash in it becomes
    // one backslash and the backslash-n a newline.
    EXPECT_EQ(hashOf(list, "odd\\name\nx.bin"), kEmpty);
    EXPECT_EQ(hashOf(list, "name with  blanks.ge2"), kAbc);
    EXPECT_EQ(hashOf(list, "VX1000_2_1.srec"), "not listed");
    EXPECT_EQ(parse(kAbc.substr(0, 10) + "ABCDEF" + kAbc.substr(16) + "  a").usable(), true) << "upper-case digits";
}

TEST(ChecksumList, ANameInAnotherCaseFindsTheOneEntryItCanMean) {
    const ChecksumList list = parse(kAbc + "  VX1000_2_0.srec\n" + kEmpty + "  two.bin\n" + kAbc + "  TWO.BIN\n");
    // Lookup tries the exact name first, then a match in another case only where exactly one entry
    // fits: vx1000_2_0.SREC has one, Two.Bin has two and so finds none.
    EXPECT_EQ(hashOf(list, "vx1000_2_0.SREC"), kAbc);
    EXPECT_EQ(hashOf(list, "two.bin"), kEmpty) << "the exact name first";
    EXPECT_EQ(hashOf(list, "Two.Bin"), "not listed") << "two entries in another case: neither";
}

TEST(ChecksumList, AMalformedListIsUnusableAndSaysWhichLine) {
    struct Case {
        std::string text;
        const char* problem;
    };
    // Each line is held to the form sha256sum writes, 64 hex digits, two blanks, then a name; a
    // 128-digit run fails at the blanks rather than at the hash, and lines count from one, an
    // empty first line included.
    const Case cases[] = {
        {kAbc.substr(0, 63) + "  a.srec", "line 1: no SHA-256 hash"},
        {"g" + kAbc.substr(1) + "  a.srec", "line 1: no SHA-256 hash"},
        {kAbc + " a.srec", "line 1: the hash is not followed by two blanks"},
        {kAbc + "\ta.srec", "line 1: the hash is not followed by two blanks"},
        {kAbc + "a.srec", "line 1: the hash is not followed by two blanks"},
        {kAbc + kAbc + "  a.srec", "line 1: the hash is not followed by two blanks"},
        {"\n" + kAbc + "  ", "line 2: no file name"},
        {kAbc + "  ./", "line 1: no file name"},
        {"\\" + kAbc + "  a\\tb", "line 1: the file name holds an escape"},
        {"SHA256 (a.srec) = " + kAbc, "line 1: no SHA-256 hash"},
        {kAbc + "  a.srec\n" + kEmpty + "  a.srec\n", "line 2: \"a.srec\" is listed a second time, with another hash"},
        {std::string(1, '\0') + kAbc.substr(1) + "  a", "line 1: no SHA-256 hash"},
    };
    for (const Case& c : cases) {
        const ChecksumList list = parse(c.text);
        EXPECT_FALSE(list.usable()) << c.text;
        // Only the named part of the problem is compared, so its wording may carry more after it.
        EXPECT_NE(list.problem().find(c.problem), std::string::npos) << c.text << ": " << list.problem();
    }
    EXPECT_TRUE(parse("").usable()) << "an empty list is a list that names nothing";
}

}  // namespace
