// The record of an upgrade under way: its text survives hostile camera texts, a damaged file is refused
// with a reason, and a record fits only a camera that can be the one it describes.
#include "procedures/UpgradeRecord.h"

#include "procedures/Calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

UpgradeRecord sample() {
    return {"VX-1000", "003053000001", "21001", "10.77.1.20", "/tmp/fw/",
            "VX1000_2_13.srec", "VX1000_2_13.pof", "VX1000_2_13.xml", "vx-1000_21001.conf",
            UpgradeProgress::SrecProgrammed};
}

// Each record is formatted and parsed back, and must come back equal. The records are the plain
// sample, one whose model and other fields carry control characters and escape-like text, and one
// with empty fields.
TEST(UpgradeRecord, ItsTextReadsBackAsTheSameRecordWhateverTheCameraSent) {
    std::vector<UpgradeRecord> records = {sample()};
    UpgradeRecord hostile = sample();
    // "%41" must come back as those three characters and not be decoded, so the format has to
    // escape the percent sign itself as well as line breaks and "=".
    hostile.model = "VX\n1000=%41 ";              // a line break, "=", a percent sign, a trailing blank
    hostile.serial = " \x1b[2J\x7f\r";           // a terminal escape, a leading blank
    hostile.folder = "C:\\Firmware 2026\\";
    hostile.progress = UpgradeProgress::PofProgrammed;
    records.push_back(hostile);
    // Empty fields must read back as empty values, not as missing keys: the parse of this record
    // has to succeed.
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
        // Each kind of pending restore has its own done= word and reads back as the same progress,
        // so the two are never confused on resume.
        UpgradeRecord pending = sample();
        pending.progress = progress;
        const std::string text = formatUpgradeRecord(pending);
        EXPECT_NE(text.find(line), std::string::npos) << text;
        std::string reason;
        EXPECT_EQ(parseUpgradeRecord(text, reason), pending) << reason;
    }
    // In the plain sample the MAC is written as it stands and progress SrecProgrammed is written
    // as "srec". The first line is a "# " remark, which the parser must pass over.
    const std::string text = formatUpgradeRecord(sample());
    EXPECT_NE(text.find("\nmac=003053000001\n"), std::string::npos);
    EXPECT_NE(text.find("\ndone=srec\n"), std::string::npos);
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "it opens with a word for whoever finds it";
}

TEST(UpgradeRecord, ADamagedRecordIsRefusedWithItsReason) {
    const std::string good = formatUpgradeRecord(sample());
    // Cuts out the whole "key=...\n" line. at points at the newline before the key, the text is
    // kept up to and including it, and resumes after the line's own newline. For example,
    // "...\nmac=003053000001\nserial=..." becomes "...\nserial=...". This relies on the key not
    // being on the first line, which is the "# " remark.
    const auto without = [&](const std::string& key) {
        const size_t at = good.find("\n" + key + "=");
        return good.substr(0, at + 1) + good.substr(good.find('\n', at + 1) + 1);
    };
    // Only the first occurrence of from is changed, so each from is chosen to be unique in the
    // text.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    // Each damaged text is paired with a fragment the parser's reason must contain. A MAC of 11
    // characters, or one holding 'G', fails the 12-character check. A file name with a path part,
    // or an empty one, is refused. An unknown done word, a percent sign without two hex digits,
    // and a line without "=" are refused. Empty text is reported as "no model".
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
    // Every LF becomes CRLF, and a key this parser does not know is added. The parse must drop the
    // '\r' and ignore the extra key, yet still equal the sample.
    for (char ch : good + "later=1\n") crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string reason;
    const auto back = parseUpgradeRecord(crlf, reason);
    ASSERT_TRUE(back.has_value()) << reason;
    EXPECT_EQ(*back, sample());
}

TEST(UpgradeRecord, TheFileIsNamedAfterTheMACAndOnlySuchNamesAreRecords) {
    EXPECT_EQ(upgradeRecordFileName("003053000001"), "upgrade-003053000001.txt");
    EXPECT_TRUE(isUpgradeRecordFileName("upgrade-003053000001.txt"));
    // Only "upgrade-", 12 MAC characters and ".txt" pass. Rejected are 11 characters, a 'G', a
    // trailing '~', another kind of file, an empty MAC and an upper-case 'U'.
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
    // The cases show that the camera's model must begin with the record's model: "VX-1000-R2" fits
    // "VX-1000", while "VX-100" and "VX-2000" do not. Even a fitting model is refused when the
    // record's own MAC, 003053000001, is seen on the network.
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
    // An empty model would be a prefix of every model, so it must be refused outright.
    EXPECT_FALSE(recordMatches(nameless, "VX-1000", {})) << "a record without a model would fit every camera";
}

// Adds what survives an erase to the sample. The user name needs escaping. Entry i of the table is
// i * 0x01000000 + 7, so entry 4 is 0x04000007 and entry 6 is 0x06000007. Entry 5 is empty, which
// marks an unread register.
UpgradeRecord withLasting() {
    UpgradeRecord record = sample();
    record.lasting.userName = "line\n3 %";
    record.lasting.persistent = PersistentAddress{5, 0x0A4D0114, 0xFFFFFF00, 0x0A4D0101};
    SensorTable table;
    for (int i = 0; i < kSensorTableEntries; ++i) table[i] = 0x01000000u * static_cast<uint32_t>(i) + 7;
    table[5].reset();  // could not be read
    record.lasting.sensor = table;
    return record;
}

TEST(UpgradeRecord, WhatAnEraseLeavesIsKeptInKeysAnEarlierRecordDoesWithout) {
    const UpgradeRecord record = withLasting();
    const std::string text = formatUpgradeRecord(record);
    std::string reason;
    const auto back = parseUpgradeRecord(text, reason);
    ASSERT_TRUE(back.has_value()) << reason << "\n" << text;
    EXPECT_EQ(*back, record);
    // The persistent address is four 8-digit lower-case hex words: ipConfig, ip, mask and gateway,
    // in that order.
    EXPECT_NE(text.find("\npersistent_address=00000005 0a4d0114 ffffff00 0a4d0101\n"), std::string::npos) << text;
    // The line break is written as %0A and the percent sign as %25, while the blank stays as it
    // is.
    EXPECT_NE(text.find("\nuser_name=line%0A3 %25\n"), std::string::npos) << text;
    // The unread entry 5 is written as a lone "-" between its neighbours, each entry separated by
    // single blanks.
    EXPECT_NE(text.find(" 04000007 - 06000007 "), std::string::npos) << text;
    // A record of an earlier program has none of the keys: it reads, with nothing of them.
    const auto earlier = parseUpgradeRecord(formatUpgradeRecord(sample()), reason);
    ASSERT_TRUE(earlier.has_value()) << reason;
    EXPECT_EQ(earlier->lasting, LastingTraits{});

    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // A missing word, a "-" where an address word belongs, a non-hex digit and a nine-digit word
    // are each refused. A table with one entry too few, or with a doubled blank, is also refused.
    // Each reason must name its key.
    const std::pair<std::string, const char*> damaged[] = {
        {replaced("0a4d0114 ffffff00 0a4d0101", "0a4d0114 ffffff00"), "persistent_address"},
        {replaced("0a4d0114 ffffff00", "0a4d0114 - "), "persistent_address"},
        {replaced("00000005 0a4d0114", "00000005 0a4d011g"), "persistent_address"},
        {replaced("00000005 0a4d0114", "00000005 10a4d0114"), "persistent_address"},
        {replaced(" 04000007 - ", " 04000007 "), "sensor_calibration"},
        {replaced(" 04000007 - ", " 04000007  - "), "sensor_calibration"},
    };
    for (const auto& [bad, key] : damaged) {
        EXPECT_FALSE(parseUpgradeRecord(bad, reason).has_value()) << key;
        EXPECT_NE(reason.find(key), std::string::npos) << reason;
    }
}

TEST(LastingTraits, ACameraDiffersOnlyInWhatItStillShows) {
    const LastingTraits kept = withLasting().lasting;
    SensorTable zeros;
    zeros.fill(0u);
    SensorTable ownCalibration = *kept.sensor;
    ownCalibration[5] = 0x1234;            // not read when the record was written: not compared
    ownCalibration[2] = 0;                 // every restore writes 0 there
    SensorTable otherCalibration = *kept.sensor;
    otherCalibration[9] = 0x99;
    SensorTable unread;                    // no register could be read
    SensorTable cutShort = zeros;          // a restore cut short: the first entries are back
    for (int i = 0; i < 10; ++i) cutShort[i] = (*kept.sensor)[i].value_or(0);
    SensorTable fromFile = *kept.sensor;   // the restore wrote the factory values, not those of the record
    fromFile[9] = 0x4242;
    SensorTable factory = *kept.sensor;
    factory[9] = 0x4242;
    struct Case {
        const char* what;
        LastingTraits camera;
        const char* difference;  // part of the reason, "" when it fits
    };
    const PersistentAddress address = *kept.persistent;
    PersistentAddress otherAddress = address;
    otherAddress.ip = 0x0A4D0115;
    PersistentAddress notInUse = address;
    notInUse.ipConfig = 4;
    const Case cases[] = {
        {"the record's camera", kept, ""},
        {"the same, its calibration rewritten by a restore", {"line\n3 %", address, ownCalibration}, ""},
        {"everything erased or unread", {"", PersistentAddress{4, 0, 0, 0}, zeros}, ""},
        {"nothing could be read", {std::nullopt, std::nullopt, unread}, ""},
        {"another user-defined name", {"line-4", address, ownCalibration}, "user-defined name is \"line-4\""},
        {"another persistent address", {"", otherAddress, zeros}, "persistent address is 10.77.1.21/255.255.255.0 gateway 10.77.1.1, the record's 10.77.1.20"},
        {"the persistent address not in use", {"", notInUse, zeros}, "(not in use)"},
        {"another calibration", {"", std::nullopt, otherCalibration}, "differs from the record's in 1 of its registers"},
        {"a restore cut short", {"", std::nullopt, cutShort}, ""},
        {"restored from a calibration file the record does not give", {"", std::nullopt, fromFile}, "in 1 of"},
    };
    for (const Case& c : cases) {
        // With no calibration file table passed, the fromFile camera is judged against the
        // record's table alone and differs.
        const std::string difference = lastingTraitDifference(kept, c.camera, std::nullopt);
        if (*c.difference == '\0') EXPECT_EQ(difference, "") << c.what;
        else EXPECT_NE(difference.find(c.difference), std::string::npos) << c.what << ": " << difference;
    }

    // What the calibration file holds is what a restore writes: a camera that shows it is the record's.
    EXPECT_EQ(lastingTraitDifference(kept, {"", std::nullopt, fromFile}, factory), "");
    // The file's table excuses only registers equal to it: entry 9 at 0x99 matches neither the
    // record nor the file.
    EXPECT_NE(lastingTraitDifference(kept, {"", std::nullopt, otherCalibration}, factory), "");

    // A record of an earlier program keeps none of it: only the calibration file it names can tell.
    EXPECT_EQ(lastingTraitDifference({}, {"line-4", otherAddress, otherCalibration}, std::nullopt), "");
    // With only the file's table to go by, the calibration is compared against it, while the name
    // and address are not compared.
    EXPECT_EQ(lastingTraitDifference({}, {"line-4", otherAddress, ownCalibration}, kept.sensor), "");
    EXPECT_NE(lastingTraitDifference({}, {"line-4", otherAddress, otherCalibration}, kept.sensor)
                  .find("differs from the calibration file's"),
              std::string::npos);
}

// The table begins at kCalibrationTableOffset with 8 bytes per entry, and the value is the second
// little-endian word. A first word of 0x8003 makes the entry count as not read, while a zero first
// word does not. Entry 63 is the last, so there are 64 entries.
TEST(LastingTraits, ACalibrationFileGivesTheEntriesThatWereRead) {
    std::vector<uint8_t> file(kCalibrationFileSize, 0);
    const auto put = [&](size_t at, uint32_t value) {
        // Least significant byte first: 0xA1B2C3D4 is stored as D4 C3 B2 A1.
        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(value >> (8 * b));
    };
    put(kCalibrationTableOffset + 4, 0xA1B2C3D4);          // entry 0, read
    put(kCalibrationTableOffset + 8 * 3, 0x8003);          // entry 3, not read
    put(kCalibrationTableOffset + 8 * 3 + 4, 0x55);
    put(kCalibrationTableOffset + 8 * 63 + 4, 0x63);       // the last entry
    const SensorTable table = sensorTableOfCalibrationFile(file);
    EXPECT_EQ(table[0], 0xA1B2C3D4u);
    EXPECT_FALSE(table[3].has_value());
    EXPECT_EQ(table[63], 0x63u);
    EXPECT_EQ(table[1], 0u);
    // One byte short of kCalibrationFileSize, the file yields no entries at all.
    file.pop_back();
    EXPECT_FALSE(sensorTableOfCalibrationFile(file)[0].has_value()) << "a short file gives nothing";
}

}  // namespace
