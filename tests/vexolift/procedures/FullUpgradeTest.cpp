// The full upgrade's choices without a camera: which folder entries are the camera's files, which kind
// of upgrade they make, and the calibration file's name from what the camera says of itself.
#include "procedures/FullUpgrade.h"

#include "procedures/DescriptorCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FirmwareFiles filesAmong(const std::vector<const char*>& entries, const char* prefix = "VX1000") {
    FirmwareFiles files;
    for (const char* entry : entries) considerFirmwareFile(entry, prefix, "fw/", files);
    return files;
}

TEST(FullUpgradeFiles, EntriesAreCutTwiceAtTheirLastUnderscoreAndComparedInUpperCase) {
    struct Case {
        const char* entry;
        const char* kind;  // which path it fills, or "" for none
    };
    const Case cases[] = {
        {"VX1000_2_13.srec", "srec"},
        {"vx1000_2_13.SREC", "srec"},      // mixed case
        {"VX1000_13.pof", "pof"},          // the second cut finds no "_" and keeps VX1000
        {"VX1000.srec", ""},               // no "_": the whole name is the prefix
        {"VX1000_1_2_3.bin", ""},          // two cuts leave VX1000_1
        {"VX2500_1_2.xml", ""},            // another camera's file
        {"VX1000X_1_2.ge2", ""},           // a longer name is another camera's
        {".", ""},
        {"..", ""},
        {"_.bin", ""},                     // an empty prefix
        {"VX1000_1_2.txt", ""},            // no ending of ours
        {"VX1000_1_2.xml", "xml"},
        {"VX1000_1_2.ge2", "ge2"},
        {"VX1000_1_.bin", "bin"},          // empty parts between the cuts
    };
    for (const Case& c : cases) {
        const FirmwareFiles files = filesAmong({c.entry});
        const std::string expected = std::string("fw/") + c.entry;
        const std::string kind = c.kind;
        EXPECT_EQ(files.srec.c_str(), kind == "srec" ? expected : "") << c.entry;
        EXPECT_EQ(files.pof.c_str(), kind == "pof" ? expected : "") << c.entry;
        EXPECT_EQ(files.bin.c_str(), kind == "bin" ? expected : "") << c.entry;
        EXPECT_EQ(files.xml.c_str(), kind == "xml" ? expected : "") << c.entry;
        EXPECT_EQ(files.ge2.c_str(), kind == "ge2" ? expected : "") << c.entry;
    }
    // One cut of "VX1000_13.pof" leaves "VX1000", the second finds no "_" and keeps it.
    EXPECT_STREQ(filesAmong({"VX1000_13.pof"}).pof.c_str(), "fw/VX1000_13.pof");
}

TEST(FullUpgradeFiles, TheLastListedEntryOfAKindWins) {
    const FirmwareFiles files = filesAmong({"VX1000_1_1.srec", "VX1000_1_2.srec", "VX1000_1_0.srec"});
    EXPECT_STREQ(files.srec.c_str(), "fw/VX1000_1_0.srec");
}

TEST(FullUpgradeFiles, TheCaseFollowsFromThePathsFound) {
    struct Case {
        std::vector<const char*> entries;
        UpgradeCase expected;
    };
    const Case cases[] = {
        {{"VX1000_1_2.ge2", "VX1000_1_2.xml", "VX1000_1_2.bin"}, UpgradeCase::Ge2},
        {{"VX1000_1_2.ge2"}, UpgradeCase::Ge2},
        {{"VX1000_1_2.bin", "VX1000_1_2.xml", "VX1000_1_2.srec", "VX1000_1_2.pof"}, UpgradeCase::BinAndXml},
        {{"VX1000_1_2.xml", "VX1000_1_2.pof", "VX1000_1_2.srec"}, UpgradeCase::SrecPofXml},
        {{"VX1000_1_2.xml", "VX1000_1_2.pof"}, UpgradeCase::None},
        {{"VX1000_1_2.bin"}, UpgradeCase::None},
        {{"VX1000_1_2.pof", "VX1000_1_2.srec"}, UpgradeCase::None},
        {{}, UpgradeCase::None},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseUpgradeCase(filesAmong(c.entries)), c.expected) << c.entries.size();
}

TEST(FullUpgradeFiles, AnAliasRowGivesThePrefixOfTheFiles) {
    // The upgrade files a camera under its alias, upper case; the alias table maps VX1200MC to vx1200.
    EXPECT_STREQ(filesAmong({"VX1200_3_1.srec"}, "VX1200").srec.c_str(), "fw/VX1200_3_1.srec");
    EXPECT_STREQ(filesAmong({"VX1200MC_3_1.srec"}, "VX1200").srec.c_str(), "");
}

TEST(CalibrationFileName, SafeNamesStayAsTheyAreAndHostileOnesStayInTheFolder) {
    struct Case {
        const char* model;
        const char* serial;
        const char* name;  // nullptr: refused
    };
    const Case cases[] = {
        {"ABC-1", "12345", "abc-1_12345.conf"},
        {"VX-1000", "", "vx-1000_.conf"},
        {"", "", "_.conf"},
        {"VX 1000 (rev. B)", "A.01", "vx 1000 (rev. b)_a.01.conf"},
        {"VX", "../x", "vx_.._x.conf"},
        {"VX", "a/b", "vx_a_b.conf"},
        {"../../etc/passwd", "1", ".._.._etc_passwd_1.conf"},
        {"C:\\cam", "1", "c__cam_1.conf"},
        {"VX", "a*b?c\"d<e>f|g", "vx_a_b_c_d_e_f_g.conf"},
        {"VX\t1", "\x01\x7f", "vx_1___.conf"},
    };
    for (const Case& c : cases) {
        const auto name = calibrationFileNameFor(c.model, c.serial);
        ASSERT_TRUE(name.has_value()) << c.model << " " << c.serial;
        EXPECT_STREQ(name->c_str(), c.name);
    }
}

TEST(DescriptorLength, CountsUpToTheFirstZeroWithinTheAnnouncedLength) {
    const std::vector<uint8_t> text = {'<', 'x', '>', 0, '!', '!', 0, 0};
    EXPECT_EQ(measuredDescriptorLength(text, 8), 3);
    EXPECT_EQ(measuredDescriptorLength(text, 2), 2);    // no zero inside the announced length: valid
    EXPECT_EQ(measuredDescriptorLength(text, 0), 0);
    EXPECT_EQ(measuredDescriptorLength(text, 100), 3);  // never past what was read
    const std::vector<uint8_t> full = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(measuredDescriptorLength(full, 100), 4);
    EXPECT_EQ(measuredDescriptorLength({}, 10), 0);
    EXPECT_EQ(measuredDescriptorLength(text, -5), 0);
}

}  // namespace
