// String::Printf: the formatted text, including results longer than the 4096-byte work area.
#include "support/Stringcls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printf, FormatsLikeSprintf) {
    EXPECT_STREQ(String::Printf("%d) %s v%s b%d", 1, "cam", "1.2", 345).c_str(), "1) cam v1.2 b345");
    // %04x and %08x zero-pad: 0x0c becomes "000c", 0x29abcdef "29abcdef", twelve hex digits
    // together.
    EXPECT_STREQ(String::Printf("%04x%08x", 0x0cu, 0x29abcdefu).c_str(), "000c29abcdef");
    EXPECT_STREQ(String::Printf("path set to %s\n", "").c_str(), "path set to \n");
    // %X writes upper case without padding: 0x10000 gives "10000", 1000 gives "3E8".
    EXPECT_STREQ(String::Printf("Local:%s;%X;%X", "cam.xml", 0x10000, 1000).c_str(), "Local:cam.xml;10000;3E8");
    EXPECT_EQ(String::Printf("%s", "").length(), 0);
}

TEST(Printf, TakesTheFormatAsAText) {
    String::String format("%s_%s.conf");
    // The format comes as a String; the check below shows it unchanged afterwards.
    String::Printf name(format, "cam", "0123");
    EXPECT_STREQ(name.c_str(), "cam_0123.conf");
    EXPECT_STREQ(format.c_str(), "%s_%s.conf");
}

TEST(Printf, KeepsResultsOfEveryLengthWhole) {
    // Around the work area's edge and far beyond it.
    for (size_t n : {0u, 1u, 4094u, 4095u, 4096u, 4097u, 10000u, 100000u}) {
        std::string big(n, 'x');
        String::Printf text("<%s>", big.c_str());
        // length() is an int, hence the cast of n + 2.
        ASSERT_EQ(text.length(), static_cast<int>(n + 2)) << n;
        EXPECT_EQ(std::string(text.c_str()), "<" + big + ">") << n;
    }
}

TEST(Printf, IsAUsableText) {
    String::Printf text("%s-%d", "ABC", 7);
    // The Printf result works as a String: toLower and rfind apply to it.
    String::String lower = text.toLower();
    EXPECT_STREQ(lower.c_str(), "abc-7");
    EXPECT_EQ(text.rfind("-"), 3);
}

}  // namespace
