// String::String: searches, substrings, case, conversions and the value semantics.
#include "support/Stringcls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One substring call: the text, its from and to arguments, and the text expected back.
struct SubstringCase {
    const char* text;
    int from;
    int to;
    const char* expected;
};

// The cases show the rules: a negative to means the end, a to past the end stops there, a negative
// from counts as 0, and from at or after to gives an empty text; e.g. ("abc", -5, 2) gives "ab"
// and ("abc", 1, -7) gives "bc".
TEST(StringSubstring, FollowsTheClampingRules) {
    const std::vector<SubstringCase> cases = {
        {"ab", 2, -1, ""},      {"abc", 0, 100, "abc"}, {"abc", -5, 2, "ab"}, {"abc", 1, 1, ""},
        {"abc", 2, 1, ""},      {"abc", 1, -7, "bc"},   {"", 0, -1, ""},      {"abc", 3, 3, ""},
        {"abcdef", 2, 4, "cd"}, {"abc", 0, 3, "abc"},
    };
    for (const auto& c : cases) {
        String::String result = String::String(c.text).substring(c.from, c.to);
        EXPECT_STREQ(result.c_str(), c.expected) << c.text << " " << c.from << " " << c.to;
        // The length must match the text, not just the characters up to a NUL.
        EXPECT_EQ(result.length(), static_cast<int>(std::string(c.expected).size()));
    }
    // With one argument the substring runs to the end; "a\\b" has three characters, and index 2 is
    // 'b'.
    EXPECT_STREQ(String::String("a\\b").substring(2).c_str(), "b");
}

struct FindCase {
    const char* text;
    const char* needle;
    int start;
    int expected;
};

// -1 means not found; an empty needle is found at the start position; the search begins at start,
// so "bc" from 2 in "abc" fails, and matches may overlap ("aa" from 1 in "aaa" gives 1).
TEST(StringFind, TextNeedles) {
    const std::vector<FindCase> cases = {
        {"abc", "abcd", 0, -1}, {"abcb", "b", 2, 3}, {"abc", "", 2, 2}, {"abc", "c", 0, 2},
        {"abc", "x", 0, -1},    {"", "", 0, 0},      {"aaa", "aa", 1, 1}, {"abc", "bc", 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String::String(c.text).find(c.needle, c.start), c.expected) << c.text << " / " << c.needle;
    EXPECT_EQ(String::String("abc").find(String::String("b")), 1);
}

TEST(StringFind, Characters) {
    EXPECT_EQ(String::String("abcb").find('b', 2), 3);
    EXPECT_EQ(String::String("abcb").find('b', 0), 1);
    EXPECT_EQ(String::String("abc").find('x', 0), -1);
    // Starting at the length finds nothing, even for a character that occurs earlier.
    EXPECT_EQ(String::String("abc").find('a', 3), -1);
}

TEST(StringFind, FirstOfASet) {
    String::String text("Local:a;b");
    // findFirstOf returns the first position at or after start of any character in the set; the
    // set's order does not matter, and an empty set finds nothing, unlike find with an empty
    // needle.
    EXPECT_EQ(text.findFirstOf(":;", 0), 5);
    EXPECT_EQ(text.findFirstOf(";:", 6), 7);
    EXPECT_EQ(text.findFirstOf("", 0), -1);
    EXPECT_EQ(text.findFirstOf("xyz", 0), -1);
    EXPECT_EQ(text.findFirstOf(";", 8), -1);
}

struct RfindCase {
    const char* text;
    const char* needle;
    int expected;
};

TEST(StringRfind, FindsTheLastOccurrence) {
    const std::vector<RfindCase> cases = {
        {"a\\b\\c.exe", "\\", 3}, {"\\c.exe", "\\", 0}, {"c.exe", "\\", -1}, {"fw.r2.srec", ".", 5},
        {"abc", "", 3},           {"ab", "abc", -1},    {"abab", "ab", 2},   {"", "", 0},
    };
    // rfind of an empty needle gives the length: 3 for "abc", 0 for "".
    for (const auto& c : cases) EXPECT_EQ(String::String(c.text).rfind(c.needle), c.expected) << c.text;
    // Not found: the substring after it keeps the whole text.
    String::String name("c.exe");
    // -1 + 1 = 0, so substring(0) keeps the whole text.
    EXPECT_STREQ(name.substring(name.rfind("\\") + 1).c_str(), "c.exe");
}

TEST(StringCompare, StartsWithEndsWithAndEquality) {
    EXPECT_TRUE(String::String("-u").startsWith("-u"));
    EXPECT_FALSE(String::String("-").startsWith("-u"));
    EXPECT_TRUE(String::String("abc").startsWith(""));
    EXPECT_TRUE(String::String("abc").startsWith(String::String("ab")));
    // "srec" is shorter than ".srec", so it cannot end with it.
    EXPECT_FALSE(String::String("srec").endsWith(".srec"));
    EXPECT_TRUE(String::String("fw.srec").endsWith(".srec"));
    EXPECT_TRUE(String::String("x").endsWith(""));
    // Equality compares case, byte for byte.
    EXPECT_FALSE(String::String("ABC") == String::String("abc"));
    EXPECT_TRUE(String::String("ABC").toLower() == "abc");
    EXPECT_TRUE(String::String("") == "");
    EXPECT_FALSE(String::String("ab") == "abc");
    // Bytes after a NUL-free comparison: equality is byte for byte, not by C-text prefix.
    EXPECT_FALSE(String::String("abc") == "ab");
}

TEST(StringCase, OnlyAsciiLettersChange) {
    // Only A-Z and a-z change; the neighbouring '@', '[', '`', '{' and bytes above 0x7F stay as
    // they are.
    EXPECT_STREQ(String::String("AbZ-@[`{9\xC4").toLower().c_str(), "abz-@[`{9\xC4");
    EXPECT_STREQ(String::String("aBz-@[`{9\xE4").toUpper().c_str(), "ABZ-@[`{9\xE4");
    String::String original("MiXed");
    String::String lower = original.toLower();
    // toLower returns a new String and leaves the original unchanged.
    EXPECT_STREQ(original.c_str(), "MiXed");
    EXPECT_STREQ(lower.c_str(), "mixed");
}

struct IntCase {
    const char* text;
    int expected;
};

// The cases show hexToInt reads hex digits up to the first other character, with no prefix: "0x1F"
// stops after "0" and "1A2B;x" gives 0x1A2B; results wrap in 32 bits, so "ffffffff" gives -1 and
// "123456789" loses its first digit, giving 0x23456789.
TEST(StringConvert, HexToInt) {
    const std::vector<IntCase> cases = {
        {"1f", 31}, {"1F", 31},   {"g1", 0},  {"", 0},    {"0x1F", 0}, {"3E8", 1000}, {"10000", 0x10000},
        {"ffffffff", -1}, {"123456789", 0x23456789}, {"1A2B;x", 0x1A2B},
    };
    for (const auto& c : cases) EXPECT_EQ(String::String(c.text).hexToInt(), c.expected) << c.text;
}

// As atoi: leading white space skipped, one sign, digits up to the first other character; "- 3"
// gives 0 since the blank after the sign ends the number.
TEST(StringConvert, ToIntAsAtoi) {
    const std::vector<IntCase> cases = {
        {" -42x", -42}, {"+7", 7},  {"", 0}, {"abc", 0}, {"\t\n 12", 12}, {"4711", 4711},
        {"-", 0},       {"- 3", 0}, {"007", 7}, {"2147483647", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(String::String(c.text).toInt(), c.expected) << c.text;
}

TEST(StringValue, ConcatenationAndCopies) {
    String::String a("fw");
    // + returns a new String; a stays "fw", as checked below.
    String::String b = a + ".srec";
    EXPECT_STREQ(b.c_str(), "fw.srec");
    EXPECT_STREQ(a.c_str(), "fw");
    EXPECT_STREQ((String::String() + "").c_str(), "");
    EXPECT_EQ((String::String() + "").length(), 0);
    EXPECT_STREQ((a + String::String("x") + a).c_str(), "fwxfw");
    String::String copy(b);
    copy = "other";
    // Assigning to the copy leaves b unchanged: each String has its own text.
    EXPECT_STREQ(b.c_str(), "fw.srec");
}

TEST(StringValue, SelfAssignmentChangesNothing) {
    String::String text("keep me");
    String::String& alias = text;
    text = alias;
    EXPECT_STREQ(text.c_str(), "keep me");
    // The same through assign, with the object itself as argument.
    text.assign(text);
    EXPECT_STREQ(text.c_str(), "keep me");
    text.assign(text.c_str());  // a C text inside the object's own buffer
    EXPECT_STREQ(text.c_str(), "keep me");
}

TEST(StringValue, EmptyTextHasABuffer) {
    String::String empty;
    // Even a default String has a buffer, so c_str never gives a null pointer here.
    ASSERT_NE(empty.c_str(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.length(), 0);
    // A null C text gives an empty String.
    String::String fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
}

TEST(StringResize, GrowsOnlyAndKeepsTheText) {
    String::String text("ab");
    // resize to the current length or less returns false and keeps the text; growing returns true
    // and ends the text with a NUL at the new length, here index 4.
    EXPECT_FALSE(text.resize(2));
    EXPECT_FALSE(text.resize(1));
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_TRUE(text.resize(4));
    EXPECT_EQ(text.length(), 4);
    EXPECT_EQ(text.c_str()[0], 'a');
    EXPECT_EQ(text.c_str()[1], 'b');
    EXPECT_EQ(text.c_str()[4], '\0');
}

}  // namespace
