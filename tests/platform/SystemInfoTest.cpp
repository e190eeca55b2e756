// System information and directory listing of the platform layer.
#include "platform/Directory.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

TEST(SystemInfo, NamesTheUserAndTheComputer) {
    EXPECT_FALSE(platform::userName().empty());
    EXPECT_FALSE(platform::computerName().empty());
    // The computer name must also stay within 255 characters.
    EXPECT_LE(platform::computerName().size(), 255u);
}

TEST(SystemInfo, LocalDateTimeInTheCLocaleForm) {
    // "%c" in the C locale: "Sat Dec 12 15:36:50 2026".
    std::string text = platform::localDateTimeText();
    EXPECT_EQ(text.size(), 24u) << text;
    // In the sample text, index 3 is the space after the weekday ("Sat") and index 13 is the colon
    // after the hour ("15").
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[13], ':');
}

TEST(Paths, PosixConventions) {
    EXPECT_EQ(platform::pathSeparator(), '/');
    EXPECT_STREQ(platform::executableSuffix(), "");
}

TEST(Directory, ListsEveryEntryWithTheDotEntriesSorted) {
    char pattern[] = "/tmp/vexolift-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    for (const char* name : {"b.srec", "A.pof", "cam.xml"}) std::ofstream(dir + "/" + name) << "x";
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listDirectory(dir, names));
    // The names are sorted byte-wise, so "A.pof" comes before "b.srec" because 'A' is 0x41 and 'b'
    // is 0x62. "." and ".." sort first because '.' is below every letter.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.pof", "b.srec", "cam.xml"}));
    for (const char* name : {"b.srec", "A.pof", "cam.xml"}) std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    // After rmdir, the listing fails and names is emptied rather than left holding the earlier
    // five entries.
    EXPECT_FALSE(platform::listDirectory(dir, names));
    EXPECT_TRUE(names.empty());
}

}  // namespace
