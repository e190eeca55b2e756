// Which firmware files of a folder are a camera's and of which kind, and which release the folder offers:
// releases told apart by name in any case, the newest by its numbers, and every file of the upgrade from
// that one release.
#include "procedures/FirmwareRelease.h"
#include "procedures/UpgradePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ReleaseChoice choose(const std::vector<std::string>& entries) { return chooseRelease(entries, "VX1000", "fw/"); }

TEST(FirmwareRelease, ANameWithoutItsFirmwareEndingIsTheRelease) {
    EXPECT_EQ(releaseOf("VX1000_2_13.srec"), "VX1000_2_13");
    EXPECT_EQ(releaseOf("vx1000_2_13.SREC"), "vx1000_2_13");
    EXPECT_EQ(releaseOf("VX1000_2_13.tar.pof"), "VX1000_2_13.tar");
    EXPECT_EQ(releaseOf("VX1000_2_13.txt"), "");
    EXPECT_EQ(releaseOf(".xml"), "");
}

TEST(FirmwareRelease, VersionsCompareAsNumbersAndANameWithoutThemIsOldest) {
    struct Case {
        const char* older;
        const char* newer;
    };
    const Case cases[] = {
        {"VX1000_2_9", "VX1000_2_13"},     // 13 > 9 as numbers, not as text
        {"VX1000_2_13", "VX1000_10_0"},    // the major number first
        {"VX1000_02_9", "VX1000_2_10"},    // leading zeros do not count
        {"VX1000_13", "VX1000_0_0"},       // one number only: no version
        {"VX1000_beta_1", "VX1000_1_0"},
        {"VX1000_1_2", "VX1000_1_99999999999999999999"},  // longer than any integer type
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(olderThan(releaseVersion(c.older), releaseVersion(c.newer))) << c.older << " < " << c.newer;
        EXPECT_FALSE(olderThan(releaseVersion(c.newer), releaseVersion(c.older))) << c.newer;
    }
    EXPECT_FALSE(olderThan(releaseVersion("VX1000_2_013"), releaseVersion("VX1000_2_13")));
    EXPECT_FALSE(releaseVersion("VX1000_2_").known);
    EXPECT_FALSE(releaseVersion("_1").known);
}

TEST(FirmwareRelease, EveryFileComesFromTheNewestReleaseAndNoneFromAnother) {
    // Listed byte-wise, as the platform lists them: 2_13 before 2_9.
    const ReleaseChoice two = choose({"VX1000_2_13.pof", "VX1000_2_13.srec", "VX1000_2_13.xml", "VX1000_2_9.pof",
                                      "VX1000_2_9.srec", "VX1000_2_9.xml"});
    EXPECT_EQ(two.release, "VX1000_2_13");
    EXPECT_EQ(two.releases, (std::vector<std::string>{"VX1000_2_13", "VX1000_2_9"}));
    EXPECT_STREQ(two.files.srec.c_str(), "fw/VX1000_2_13.srec");
    EXPECT_STREQ(two.files.pof.c_str(), "fw/VX1000_2_13.pof");
    EXPECT_STREQ(two.files.xml.c_str(), "fw/VX1000_2_13.xml");

    // The newest lacks its descriptor file: it is not filled in from the older release.
    const ReleaseChoice gap = choose({"VX1000_2_13.pof", "VX1000_2_13.srec", "VX1000_2_9.pof", "VX1000_2_9.srec",
                                      "VX1000_2_9.xml"});
    EXPECT_EQ(gap.release, "VX1000_2_13");
    EXPECT_STREQ(gap.files.xml.c_str(), "");
    EXPECT_EQ(chooseUpgradeCase(gap.files), UpgradeCase::None);
}

TEST(FirmwareRelease, OneReleaseSpeltInTwoCasesIsOneAndOtherCamerasFilesDoNotCount) {
    const ReleaseChoice one = choose({"VX1000_4_0.pof", "VX1000_4_0.xml", "VX2000_9_9.bin", "readme.txt",
                                      "vx1000_4_0.BIN", ".", ".."});
    EXPECT_EQ(one.releases, (std::vector<std::string>{"VX1000_4_0"}));
    EXPECT_STREQ(one.files.bin.c_str(), "fw/vx1000_4_0.BIN");
    EXPECT_STREQ(one.files.xml.c_str(), "fw/VX1000_4_0.xml");
    EXPECT_EQ(chooseUpgradeCase(one.files), UpgradeCase::BinAndXml);

    const ReleaseChoice none = choose({"VX2000_1_0.ge2", "VX1000.srec"});
    EXPECT_TRUE(none.releases.empty());
    EXPECT_EQ(chooseUpgradeCase(none.files), UpgradeCase::None);

    // Two names of one version: every run takes the same, whatever the listing order.
    for (const auto& entries : {std::vector<std::string>{"VX1000_02_1.ge2", "VX1000_2_1.ge2"},
                                std::vector<std::string>{"VX1000_2_1.ge2", "VX1000_02_1.ge2"}})
        EXPECT_EQ(choose(entries).release, "VX1000_2_1");
}

FirmwareFiles filesAmong(const std::vector<const char*>& entries, const char* prefix = "VX1000") {
    FirmwareFiles files;
    for (const char* entry : entries) considerFirmwareFile(entry, prefix, "fw/", files);
    return files;
}

TEST(FirmwareFiles, EntriesAreCutTwiceAtTheirLastUnderscoreAndComparedInUpperCase) {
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

TEST(FirmwareFiles, TheLastListedEntryOfAKindWins) {
    const FirmwareFiles files = filesAmong({"VX1000_1_1.srec", "VX1000_1_2.srec", "VX1000_1_0.srec"});
    EXPECT_STREQ(files.srec.c_str(), "fw/VX1000_1_0.srec");
}

TEST(FirmwareFiles, TheCaseFollowsFromThePathsFound) {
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

TEST(FirmwareFiles, AnAliasRowGivesThePrefixOfTheFiles) {
    // The upgrade files a camera under its alias, upper case; the alias table maps VX1200MC to vx1200.
    EXPECT_STREQ(filesAmong({"VX1200_3_1.srec"}, "VX1200").srec.c_str(), "fw/VX1200_3_1.srec");
    EXPECT_STREQ(filesAmong({"VX1200MC_3_1.srec"}, "VX1200").srec.c_str(), "");
}

}  // namespace
