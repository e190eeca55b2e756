// The record of an upgrade under way: its text survives hostile camera texts, a damaged file is refused
// with a reason, and a record fits only a camera that can be the one it describes.
#include "procedures/UpgradeRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

UpgradeRecord sample() {
    return {"VX-1000", "003053000001", "21001", "10.77.1.20", "/tmp/fw/",
            "VX1000_2_13.srec", "VX1000_2_13.pof", "VX1000_2_13.xml", "vx-1000_21001.conf",
            UpgradeProgress::SrecProgrammed};
}

TEST(UpgradeRecord, ItsTextReadsBackAsTheSameRecordWhateverTheCameraSent) {
    std::vector<UpgradeRecord> records = {sample()};
    UpgradeRecord hostile = sample();
    hostile.model = "VX\n1000=%41 ";              // a line break, "=", a percent sign, a trailing blank
    hostile.serial = " \x1b[2J\x7f\r";           // a terminal escape, a leading blank
    hostile.folder = "C:\\Firmware 2026\\";
    hostile.progress = UpgradeProgress::PofProgrammed;
    records.push_back(hostile);
    UpgradeRecord empty = sample();
    empty.serial = "";
    empty.address = "";
    empty.progress = UpgradeProgress::Started;
    records.push_back(empty);
    for (const UpgradeRecord& record : records) {
        const std::string text = formatUpgradeRecord(record);
        // One key per line: nothing the camera sent can make a line of its own.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 10) << text;
        std::string reason;
        const auto back = parseUpgradeRecord(text, reason);
        ASSERT_TRUE(back.has_value()) << reason << "\n" << text;
        EXPECT_EQ(*back, record);
    }
    // A restore left pending, of either kind, is a step of its own.
    for (const auto& [progress, line] : {std::pair{UpgradeProgress::RestorePending, "\ndone=restore\n"},
                                         std::pair{UpgradeProgress::SensorRestorePending, "\ndone=restore-sensor\n"}}) {
        UpgradeRecord pending = sample();
        pending.progress = progress;
        const std::string text = formatUpgradeRecord(pending);
        EXPECT_NE(text.find(line), std::string::npos) << text;
        std::string reason;
        EXPECT_EQ(parseUpgradeRecord(text, reason), pending) << reason;
    }
    const std::string text = formatUpgradeRecord(sample());
    EXPECT_NE(text.find("\nmac=003053000001\n"), std::string::npos);
    EXPECT_NE(text.find("\ndone=srec\n"), std::string::npos);
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "it opens with a word for whoever finds it";
}

TEST(UpgradeRecord, ADamagedRecordIsRefusedWithItsReason) {
    const std::string good = formatUpgradeRecord(sample());
    const auto without = [&](const std::string& key) {
        const size_t at = good.find("\n" + key + "=");
        return good.substr(0, at + 1) + good.substr(good.find('\n', at + 1) + 1);
    };
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {without("mac"), "no mac"},
        {without("calibration"), "no calibration"},
        {replaced("mac=003053000001", "mac=00305300000"), "12 lower-case"},
        {replaced("mac=003053000001", "mac=00305300000G"), "12 lower-case"},
        {replaced("pof=VX1000_2_13.pof", "pof=../VX1000_2_13.pof"), "plain file name"},
        {replaced("calibration=vx-1000_21001.conf", "calibration=..\\x.conf"), "plain file name"},
        {replaced("xml=VX1000_2_13.xml", "xml="), "plain file name"},
        {replaced("done=srec", "done=xml"), "not a step"},
        {replaced("serial=21001", "serial=21%0"), "bad %XX"},
        {replaced("serial=21001", "serial=21%zz"), "bad %XX"},
        {replaced("serial=21001", "serial 21001"), "without \"=\""},
        {"", "no model"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(parseUpgradeRecord(c.text, reason).has_value()) << c.reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // Copied through Windows, with unknown keys of a later program: still the record.
    std::string crlf;
    for (char ch : good + "later=1\n") crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string reason;
    const auto back = parseUpgradeRecord(crlf, reason);
    ASSERT_TRUE(back.has_value()) << reason;
    EXPECT_EQ(*back, sample());
}

TEST(UpgradeRecord, TheFileIsNamedAfterTheMACAndOnlySuchNamesAreRecords) {
    EXPECT_EQ(upgradeRecordFileName("003053000001"), "upgrade-003053000001.txt");
    EXPECT_TRUE(isUpgradeRecordFileName("upgrade-003053000001.txt"));
    for (const char* name : {"upgrade-00305300000.txt", "upgrade-00305300000G.txt", "upgrade-003053000001.txt~",
                             "vx-1000_21001.conf", "upgrade-.txt", "Upgrade-003053000001.txt"})
        EXPECT_FALSE(isUpgradeRecordFileName(name)) << name;
}

TEST(UpgradeRecord, ARecordFitsACameraOfItsModelWhoseOwnMACIsNowhereOnTheNetwork) {
    const UpgradeRecord record = sample();
    struct Case {
        const char* what;
        std::string model;
        std::vector<SeenCamera> network;
        bool fits;
    };
    const Case cases[] = {
        {"the same model", "VX-1000", {{"VX-1000", "102030400000"}, {"VX-1000", "003053000002"}}, true},
        {"a model the new image lengthened", "VX-1000-R2", {{"VX-1000-R2", "102030400000"}}, true},
        {"another model", "VX-2000", {{"VX-2000", "102030400000"}}, false},
        {"a shorter model", "VX-100", {{"VX-100", "102030400000"}}, false},
        {"the record's camera is on the network, so it is another camera's record", "VX-1000",
         {{"VX-1000", "102030400000"}, {"VX-1000", "003053000001"}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(recordMatches(record, c.model, c.network), c.fits) << c.what;
    UpgradeRecord nameless = sample();
    nameless.model = "";
    EXPECT_FALSE(recordMatches(nameless, "VX-1000", {})) << "a record without a model would fit every camera";
}

}  // namespace
