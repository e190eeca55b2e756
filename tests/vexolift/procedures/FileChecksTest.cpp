// Each kind of damaged firmware file, judged before anything is sent: the result "-u" gives it, the reason,
// the checksum list beside it, and which file of an upgrade is named first.
#include "procedures/FileChecks.h"

#include "SrecordFile.h"
#include "platform/Paths.h"
#include "procedures/ChecksumList.h"
#include "procedures/Procedures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A well-formed hash; the listed cases below pair it with a file holding abc and expect that file
// to be accepted.
const std::string kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A ".pof" file that is its own image: the marker at 10, the bit count of the rest 21 bytes after it.
Bytes pofFile(size_t size) {
    // For 600 bytes the count is (600 - 10) * 8 = 4720 bits, stored low byte first at 31..34, so
    // the marker's offset plus the 590-byte image gives the 600 that the cut case reports.
    Bytes bytes(size, 0x11);
    bytes[10] = 0xFF;
    const uint32_t bits = static_cast<uint32_t>((size - 10) * 8);
    for (size_t i = 0; i < 4; ++i) bytes[31 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return bytes;
}

Bytes cut(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

const std::string kXml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"VX-1000\">\n"
                         "  <Integer Name=\"Width\"><Value>640</Value></Integer>\n</RegisterDescription>\n";

struct FileChecks : ::testing::Test {
    fs::path folder;
    void SetUp() override {
        // A folder per test, named after the test and emptied first, so leftovers of an earlier
        // run cannot change a result.
        folder = fs::temp_directory_path() /
                 (std::string("file-checks-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes the bytes as a file in the test's folder or in a subfolder it creates, and returns
    // the file's path for the checks.
    std::string put(const std::string& name, const Bytes& bytes, const std::string& sub = "") {
        const fs::path dir = sub.empty() ? folder : folder / sub;
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    }
};

TEST_F(FileChecks, UploadResultsForEachKindOfFile) {
    // A folder named like a firmware file, so the last check sees a folder refused as not found.
    fs::create_directories(folder / "VX1000_1_0.srec");
    const Bytes srec = testfiles::srecordFile(2000, 1);
    // 3 + (262144 - 7) + 4 bytes: exactly the 262144 limit, which passes; one blank more is too
    // large.
    std::string fullXml = "<a>" + std::string(262144 - 7, ' ') + "</a>";
    struct Case {
        std::string name;
        Bytes bytes;
        int result;
        const char* reason;
    };
    // Every kind is refused when empty; an S-record cut at byte 1450 breaks inside a line, while
    // one cut at 1422, a multiple of 79, ends on a line but has no termination record; a 20-byte
    // .pof ends before its length field at byte 31.
    const Case cases[] = {
        {"good.srec", srec, ResultDone, ""},
        {"good.pof", pofFile(600), ResultDone, ""},
        {"good.xml", text(kXml), ResultDone, ""},
        {"largest.xml", text(fullXml), ResultDone, ""},
        {"good.bin", Bytes(100, 7), ResultDone, ""},
        {"good.GE2", Bytes(1, 0), ResultDone, ""},
        {"empty.srec", {}, ResultInvalidFile, "empty.srec: the file is empty"},
        {"empty.bin", {}, ResultInvalidFile, "empty.bin: the file is empty"},
        {"empty.ge2", {}, ResultInvalidFile, "empty.ge2: the file is empty"},
        {"empty.xml", {}, ResultInvalidFile, "empty.xml: the file is empty"},
        {"empty.pof", {}, ResultInvalidFile, "empty.pof: the file is empty"},
        {"cut.srec", cut(srec, 1450), ResultInvalidFile, "cut.srec: not a whole S-record file: line "},
        {"cut-at-a-line.srec", cut(srec, 1500 - 1500 % 79), ResultInvalidFile, "no termination record"},
        {"cut.pof", cut(pofFile(600), 400), ResultInvalidFile, "cut.pof: an image of 600 bytes announced, the file holds 400"},
        {"cut-early.pof", cut(pofFile(600), 20), ResultInvalidFile, "cut-early.pof: the file ends before the image length"},
        {"nomarker.pof", Bytes(600, 0x11), kPofWithoutMarker, "nomarker.pof: no byte 0xFF"},
        {"cut.xml", text(kXml.substr(0, kXml.size() / 2)), ResultInvalidFile, "cut.xml: not a whole XML document: line "},
        {"toolarge.xml", text(fullXml + " "), ResultFileTooLarge, "toolarge.xml: 262145 bytes, more than the 262144"},
        {"toolarge-and-broken.xml", Bytes(300000, 'x'), ResultFileTooLarge, "more than the 262144"},
    };
    for (const Case& c : cases) {
        // Each file is judged by its path alone; for toolarge-and-broken the size is reported
        // before the form.
        const UploadCheck check = checkBeforeUpload(put(c.name, c.bytes));
        EXPECT_EQ(check.result, c.result) << c.name << ": " << check.reason;
        // An empty expected reason requires an empty reason; any other is looked for as a part of
        // it.
        if (*c.reason == '\0')
            EXPECT_EQ(check.reason, "") << c.name;
        else
            EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
    }
    EXPECT_EQ(checkBeforeUpload((folder / "missing.srec").string()).result, ResultFileNotFound);
    EXPECT_EQ(checkBeforeUpload((folder / "VX1000_1_0.srec").string()).result, ResultFileNotFound) << "a folder";
}

TEST_F(FileChecks, AChecksumListBesideTheFileDecides) {
    // listed holds a list with a text-mode and a binary-mode line, malformed one whose first line
    // is no hash line.
    put(kChecksumListName, text(kAbcHash + "  abc.bin\n" + kAbcHash + " *other.bin\n"), "listed");
    put(kChecksumListName, text("not a list\n"), "malformed");
    struct Case {
        std::string sub, name, content;
        int result;
        const char* reason;
    };
    // With a list beside it, a file must be listed with its own hash; a mismatch names both
    // digests, and an empty file is refused as empty. Without a list, content abd passes.
    const Case cases[] = {
        {"listed", "abc.bin", "abc", ResultDone, ""},
        {"listed", "other.bin", "abd", ResultInvalidFile,
         "other.bin: its SHA-256 is a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9, SHA256SUMS lists "
         "ba7816bf"},
        {"listed", "unlisted.bin", "abc", ResultInvalidFile, "unlisted.bin: SHA256SUMS beside it does not list it"},
        {"listed", "empty.bin", "", ResultInvalidFile, "empty.bin: the file is empty"},
        {"malformed", "abc.bin", "abc", ResultInvalidFile, "abc.bin: SHA256SUMS beside it is unusable: line 1: "},
        {"", "abc.bin", "abd", ResultDone, ""},  // no list: nothing changes
    };
    for (const Case& c : cases) {
        const UploadCheck check = checkBeforeUpload(put(c.name, text(c.content), c.sub));
        EXPECT_EQ(check.result, c.result) << c.sub << "/" << c.name << ": " << check.reason;
        if (*c.reason != '\0') {
            EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
        }
    }
    // A list the program cannot read refuses too.
    fs::create_directories(folder / "unreadable" / kChecksumListName);
    // The list's name is taken by a folder, so a list exists there but cannot be read as a file.
    EXPECT_EQ(checkBeforeUpload(put("abc.bin", text("abc"), "unreadable")).result, ResultInvalidFile);
}

TEST_F(FileChecks, AnUpgradeNamesItsFirstDamagedFileInProgrammingOrder) {
    FirmwareFiles files;
    // A sound S-record, a .pof cut to half its announced image, an empty descriptor file, a sound
    // ge2 and an empty bin.
    files.srec = put("VX1000_2_0.srec", testfiles::srecordFile(500, 2)).c_str();
    files.pof = put("VX1000_2_0.pof", cut(pofFile(600), 300)).c_str();
    files.xml = put("VX1000_2_0.xml", {}).c_str();
    files.ge2 = put("VX1000_2_0.ge2", Bytes(10, 1)).c_str();
    files.bin = put("VX1000_2_0.bin", {}).c_str();

    // SrecPofXml takes srec, pof and xml in that order, so the damaged pof is named ahead of the
    // empty xml.
    std::optional<DamagedFile> damaged = firstDamagedFile(upgradePlan(UpgradeCase::SrecPofXml), files);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->path, files.pof);
    EXPECT_NE(damaged->verdict.reason.find("VX1000_2_0.pof: "), std::string::npos) << damaged->verdict.reason;
    // Both images stored already: finishing the upgrade programs the descriptor file alone.
    damaged = firstDamagedFile(resumePlan(UpgradeProgress::PofProgrammed), files);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->path, files.xml);
    // Only the files the plan programs count.
    EXPECT_FALSE(firstDamagedFile(upgradePlan(UpgradeCase::Ge2), files));

    // The list in the files' folder is applied to them.
    put(kChecksumListName, text(kAbcHash + "  VX1000_2_0.srec\n"));
    // The Ge2 plan found nothing with no list; a list in the files' folder that names only the
    // srec now refuses the ge2.
    damaged = firstDamagedFile(upgradePlan(UpgradeCase::Ge2), files);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->verdict.reason, "VX1000_2_0.ge2: SHA256SUMS beside it does not list it");
}

TEST_F(FileChecks, CheckFirmwareFileRefusesWhatAnUpgradeCannotWrite) {
    // A list parsed from no bytes, usable and naming nothing, unlike the null pointer that means
    // no list at all.
    const ChecksumList none = ChecksumList::parse({});
    EXPECT_TRUE(checkFirmwareFile(put("a.xml", text(kXml)), nullptr).whole);
    // One byte over the limit: 3 + 262144 + 4.
    EXPECT_FALSE(checkFirmwareFile(put("b.xml", text("<a>" + std::string(262144, ' ') + "</a>")), nullptr).whole);
    EXPECT_FALSE(checkFirmwareFile((folder / "gone.srec").string(), nullptr).whole);
    // With the empty list every file is unlisted, even one that passes every other check.
    const FileVerdict unlisted = checkFirmwareFile(put("c.bin", text("abc")), &none);
    EXPECT_FALSE(unlisted.whole);
    EXPECT_EQ(unlisted.reason, "c.bin: SHA256SUMS beside it does not list it");
}

TEST(FolderOf, TheFolderPartOfAPath) {
    // The separator is the platform's, so the expected folders are built with it.
    const std::string s(1, platform::pathSeparator());
    // A name with no separator lies in the current folder, and a file at the root keeps the
    // separator itself as its folder.
    EXPECT_EQ(folderOf("VX1000_2_0.srec"), ".");
    EXPECT_EQ(folderOf("fw" + s + "VX1000_2_0.srec"), "fw");
    EXPECT_EQ(folderOf("a" + s + "b" + s + "c.xml"), "a" + s + "b");
    EXPECT_EQ(folderOf(s + "c.xml"), s);
}

}  // namespace
