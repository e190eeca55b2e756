// The full upgrade's decisions as tables: what a folder offers a camera and when the upgrade refuses to
// start, and which record finishes the upgrade of a camera that lost its identity.
#include "procedures/UpgradePreparation.h"

#include "device/CameraContainer.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The folder with exactly one trailing separator of the platform, as prepareUpgrade is expected to
// report it.
const std::string kFw = std::string("fw") + platform::pathSeparator();

// Gives the folder without its separator, so each preparation has to add it. By default the
// calibration file counts as whole.
UpgradeFacts facts(std::vector<std::string> entries, bool calibrationWhole = true, const char* firmware = "VX1000") {
    UpgradeFacts f;
    f.firmwareName = firmware;
    f.directory = "fw";
    f.entries = std::move(entries);
    f.calibrationWhole = calibrationWhole;
    return f;
}

// Turns the program's String::String paths into std::string so that EXPECT_EQ can compare and
// print them.
std::vector<std::string> texts(const std::vector<String::String>& files) {
    std::vector<std::string> out;
    for (const String::String& file : files) out.push_back(file.c_str());
    return out;
}

// Listed out of order and with an unrelated file, to show that order comes from the upgrade, not
// from the folder.
const std::vector<std::string> kCaseC = {"VX1000_2_13.xml", "VX1000_2_13.srec", "notes.txt", "VX1000_2_13.pof"};

TEST(UpgradePreparation, TheFilesToCheckAreTheUpgradesInTheOrderItProgramsThem) {
    struct Case {
        std::vector<std::string> entries;
        std::vector<std::string> files;
    };
    // A .ge2 alone decides the upgrade even when .bin and .xml lie beside it, and .pof with .xml
    // but no .srec offers nothing.
    const Case cases[] = {
        {kCaseC, {kFw + "VX1000_2_13.srec", kFw + "VX1000_2_13.pof", kFw + "VX1000_2_13.xml"}},
        {{"VX1000_1_2.xml", "VX1000_1_2.bin"}, {kFw + "VX1000_1_2.bin", kFw + "VX1000_1_2.xml"}},
        {{"VX1000_1_2.ge2", "VX1000_1_2.bin", "VX1000_1_2.xml"}, {kFw + "VX1000_1_2.ge2"}},
        {{"VX1000_1_2.pof", "VX1000_1_2.xml"}, {}},
    };
    // The entry count labels a failing case.
    for (const Case& c : cases) EXPECT_EQ(texts(upgradeFilesToCheck(facts(c.entries))), c.files) << c.entries.size();
    UpgradeFacts noFolder = facts({});
    // An entries value reset to nullopt stands for a folder that could not be listed, unlike an
    // empty listing.
    noFolder.entries.reset();
    EXPECT_TRUE(upgradeFilesToCheck(noFolder).empty());
}

TEST(UpgradePreparation, RefusesBeforeAnythingIsChangedOrGivesThePlan) {
    // A default-constructed verdict counts as a whole file.
    const FileVerdict whole;
    const FileVerdict truncated{false, "shorter than its header says"};
    struct Case {
        const char* what;
        UpgradeFacts facts;
        std::vector<FileVerdict> verdicts;
        UpgradeRefusal refusal;
        UpgradeCase kind;
        const char* badFile;
        const char* badReason;
    };
    UpgradeFacts noFolder = facts({});
    noFolder.entries.reset();
    // The verdicts line up with upgradeFilesToCheck in order (srec, pof, xml for case C). Too few
    // verdicts make the first unchecked file bad with "not checked". A bad file is reported before
    // a missing calibration file, and the kind is still given when refused. The "vx1200mc" row
    // expects files prefixed VX1200 to serve that firmware name.
    const Case cases[] = {
        {"no folder", noFolder, {}, UpgradeRefusal::FolderMissing, UpgradeCase::None, "", ""},
        {"another camera's files", facts({"VX2500_1_2.bin", "VX2500_1_2.xml"}), {}, UpgradeRefusal::NoValidFiles,
         UpgradeCase::None, "", ""},
        {"case A", facts({"VX1000_1_2.ge2"}), {whole}, UpgradeRefusal::None, UpgradeCase::Ge2, "", ""},
        {"case C", facts(kCaseC), {whole, whole, whole}, UpgradeRefusal::None, UpgradeCase::SrecPofXml, "", ""},
        {"the first bad file is named", facts(kCaseC), {whole, truncated, truncated}, UpgradeRefusal::BadFile,
         UpgradeCase::SrecPofXml, "VX1000_2_13.pof", "shorter than its header says"},
        {"a file without a verdict was not checked", facts(kCaseC), {whole, whole}, UpgradeRefusal::BadFile,
         UpgradeCase::SrecPofXml, "VX1000_2_13.xml", "not checked"},
        {"a bad file before a missing calibration file", facts(kCaseC, false), {truncated}, UpgradeRefusal::BadFile,
         UpgradeCase::SrecPofXml, "VX1000_2_13.srec", "shorter than its header says"},
        {"case C needs the whole calibration file", facts(kCaseC, false), {whole, whole, whole},
         UpgradeRefusal::CalibrationMissing, UpgradeCase::SrecPofXml, "", ""},
        {"case B does not", facts({"VX1000_1_2.bin", "VX1000_1_2.xml"}, false), {whole, whole}, UpgradeRefusal::None,
         UpgradeCase::BinAndXml, "", ""},
        {"an alias row files the camera under its prefix", facts({"VX1200_3_1.ge2"}, true, "vx1200mc"), {whole},
         UpgradeRefusal::None, UpgradeCase::Ge2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PreparedUpgrade prepared = prepareUpgrade(c.facts, c.verdicts);
        EXPECT_EQ(prepared.refusal, c.refusal);
        EXPECT_EQ(prepared.kind, c.kind);
        EXPECT_EQ(prepared.badFile, c.badFile);
        EXPECT_EQ(prepared.badReason, c.badReason);
        // A refused upgrade has an empty plan; otherwise the plan is exactly the plan of its kind.
        EXPECT_EQ(prepared.plan, c.refusal == UpgradeRefusal::None ? upgradePlan(c.kind) : std::vector<PlanStep>{});
        // The folder is normalized even when the upgrade is refused, including when no folder was
        // listed.
        EXPECT_EQ(prepared.directory, kFw);
    }
}

TEST(UpgradePreparation, TheFolderGetsItsSeparatorOnceAndTheFilesTheirFolder) {
    const std::string separator(1, platform::pathSeparator());
    // With or without a trailing separator given, exactly one comes out.
    for (const std::string& directory : {std::string("fw"), "fw" + separator}) {
        // "vx1000_1_2.BIN" shows that names match regardless of case and are kept as written in
        // the folder.
        UpgradeFacts f = facts({"vx1000_1_2.BIN", "VX1000_1_2.xml"});
        f.directory = directory;
        const PreparedUpgrade prepared = prepareUpgrade(f, std::vector<FileVerdict>(2));
        EXPECT_EQ(prepared.directory, kFw) << directory;
        EXPECT_EQ(prepared.prefix, "VX1000");
        EXPECT_STREQ(prepared.release.files.bin.c_str(), (kFw + "vx1000_1_2.BIN").c_str());
    }
    // An empty folder becomes the separator alone.
    EXPECT_EQ(withPathSeparator(""), separator);
}

// Only model and MAC vary between records; progress starts at Started.
UpgradeRecord recordOf(const std::string& model, const std::string& mac) {
    return {model, mac, "21001", "10.77.1.20", kFw, "a.srec", "a.pof", "a.xml", "a.conf", UpgradeProgress::Started};
}

// The record file's name derives from the MAC, and a readable record has no reason.
FoundRecord found(const UpgradeRecord& record) { return {upgradeRecordFileName(record.mac), record, {}}; }

TEST(UpgradeRecordChoice, TheOneRecordThatFitsTheOneCameraWithoutIdentity) {
    const SeenCamera erased{"VX1000", kPlaceholderMACText};
    const SeenCamera other{"VX1000", "003053000009"};
    const UpgradeRecord ours = recordOf("VX1000", "003053000001");
    const UpgradeRecord ofOther = recordOf("VX1000", "003053000009");  // that camera answers under its own MAC
    const UpgradeRecord otherModel = recordOf("VX2500", "003053000002");
    const UpgradeRecord alsoFits = recordOf("VX10", "003053000003");  // a shorter model the name begins with
    // An unreadable file has no record, only the reason it could not be read.
    const FoundRecord unreadable{"upgrade-003053000004.txt", std::nullopt, "no mac"};
    struct Case {
        const char* what;
        std::vector<SeenCamera> network;
        std::vector<FoundRecord> records;
        RecordRefusal refusal;
        const char* chosen;  // the record's MAC, or ""
    };
    // A record whose MAC answers on the network is rejected, as is one of another model. A model
    // such as "VX10" that the name begins with still fits. Missing or several placeholder cameras
    // are refused before any record is chosen.
    const Case cases[] = {
        {"one fits", {erased, other}, {found(ofOther), found(ours), found(otherModel), unreadable},
         RecordRefusal::None, "003053000001"},
        {"the camera is gone", {other}, {found(ours)}, RecordRefusal::CameraGone, ""},
        {"two cameras without identity", {erased, {"VX2500", kPlaceholderMACText}}, {found(ours)},
         RecordRefusal::SeveralPlaceholders, ""},
        {"no record", {erased}, {}, RecordRefusal::NoneFits, ""},
        {"none fits", {erased, other}, {found(ofOther), found(otherModel), unreadable}, RecordRefusal::NoneFits, ""},
        {"the program does not guess", {erased}, {found(ours), found(alsoFits)}, RecordRefusal::SeveralFit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordChoice choice = chooseUpgradeRecord("VX1000", c.network, LastingTraits{}, c.records);
        EXPECT_EQ(choice.refusal, c.refusal);
        EXPECT_EQ(choice.record ? choice.record->mac : "", c.chosen);
        // Each record file gives one line, unreadable ones included.
        EXPECT_EQ(choice.lines.size(), c.records.size()) << "every record file is listed";
    }
    const RecordChoice choice = chooseUpgradeRecord("VX1000", {erased, other}, LastingTraits{}, {found(ofOther), found(ours), found(otherModel), unreadable});
    // Lines follow the order of the record files, each ending with its verdict.
    EXPECT_EQ(choice.lines,
              (std::vector<std::string>{
                  "upgrade-003053000009.txt: VX1000 003053000009 serial number \"21001\", a.srec a.pof a.xml - that camera is on the network",
                  "upgrade-003053000001.txt: VX1000 003053000001 serial number \"21001\", a.srec a.pof a.xml - fits",
                  "upgrade-003053000002.txt: VX2500 003053000002 serial number \"21001\", a.srec a.pof a.xml - another model",
                  "upgrade-003053000004.txt: cannot be read (no mac)"}));
}

TEST(UpgradeRecordChoice, ARecordOfAnotherCameraOfTheModelIsToldByWhatItsEraseLeft) {
    // Two cameras of one model lost their identity in turn; each record keeps what its camera showed.
    const SeenCamera erased{"VX1000", kPlaceholderMACText};
    UpgradeRecord first = recordOf("VX1000", "003053000001");
    first.lasting.userName = "line-1";
    first.lasting.persistent = PersistentAddress{5, 0x0A4D0114, 0xFFFFFF00, 0};
    first.lasting.sensor = SensorTable{};
    first.lasting.sensor->fill(0x100);
    UpgradeRecord second = recordOf("VX1000", "003053000002");
    second.lasting.userName = "line-2";
    second.lasting.persistent = PersistentAddress{5, 0x0A4D0115, 0xFFFFFF00, 0};
    second.lasting.sensor = SensorTable{};
    second.lasting.sensor->fill(0x200);

    // The erased camera shows the second camera's lasting traits, user name, persistent address
    // and sensor table.
    LastingTraits secondShows = second.lasting;
    const std::vector<FoundRecord> onlyFirst = {found(first)};
    RecordChoice choice = chooseUpgradeRecord("VX1000", {erased}, secondShows, onlyFirst);
    // The record's user name differs from what the camera shows, so the only record is rejected
    // and the line names both values.
    EXPECT_EQ(choice.refusal, RecordRefusal::NoneFits);
    ASSERT_EQ(choice.lines.size(), 1u);
    EXPECT_EQ(choice.lines[0],
              "upgrade-003053000001.txt: VX1000 003053000001 serial number \"21001\", a.srec a.pof a.xml - the "
              "camera's user-defined name is \"line-2\", the record's \"line-1\"");

    // With both records offered, only the one whose traits match is chosen.
    choice = chooseUpgradeRecord("VX1000", {erased}, secondShows, {found(first), found(second)});
    EXPECT_EQ(choice.refusal, RecordRefusal::None);
    EXPECT_EQ(choice.record ? choice.record->mac : "", "003053000002");

    // An erased camera that shows none of it cannot be told: both fit, and the program does not guess.
    LastingTraits nothingShown;
    nothingShown.userName = "";
    nothingShown.persistent = PersistentAddress{4, 0, 0, 0};
    nothingShown.sensor = SensorTable{};
    nothingShown.sensor->fill(0);
    EXPECT_EQ(chooseUpgradeRecord("VX1000", {erased}, nothingShown, {found(first), found(second)}).refusal,
              RecordRefusal::SeveralFit);

    // The reason of an unreadable record quotes the file's bytes: control characters show as "?".
    const FoundRecord hostile{"upgrade-003053000004.txt", std::nullopt, "done=\x1b[2J is not a step"};
    EXPECT_EQ(chooseUpgradeRecord("VX1000", {erased}, secondShows, {hostile}).lines[0],
              "upgrade-003053000004.txt: cannot be read (done=?[2J is not a step)");
}

// The record's folder already ends with a separator, while the given folder has none.
TEST(ResumeFiles, FromTheRecordsFolderElseUnderTheSameNameFromTheFolderGivenElseRefused) {
    const std::string sep(1, platform::pathSeparator());
    UpgradeRecord record = recordOf("VX1000", "003053000001");
    record.folder = "old" + sep;
    record.srec = "VX_1_2.srec", record.pof = "VX_1_2.pof", record.xml = "VX_1_2.xml";
    using Entries = std::optional<std::vector<std::string>>;
    const Entries all = std::vector<std::string>{"VX_1_2.srec", "VX_1_2.pof", "VX_1_2.xml"};
    const Entries newer = std::vector<std::string>{"VX_1_3.srec", "VX_1_3.pof", "VX_1_3.xml"};
    const Entries xmlOnly = std::vector<std::string>{"VX_1_2.xml"};
    struct Case {
        const char* what;
        UpgradeProgress progress;
        std::string given;
        Entries inRecordFolder, inGiven;
        bool differs;
        std::vector<std::string> paths;  // srec, pof, xml
        std::vector<std::string> fromGiven;
        std::string missing;
    };
    const std::vector<std::string> fromOld = {"old" + sep + "VX_1_2.srec", "old" + sep + "VX_1_2.pof", "old" + sep + "VX_1_2.xml"};
    const std::vector<std::string> fromNew = {"new" + sep + "VX_1_2.srec", "new" + sep + "VX_1_2.pof", "new" + sep + "VX_1_2.xml"};
    // Each file is taken from the record's folder if there, else from the given folder, else the
    // first file found nowhere is named missing and all paths stay in the record's folder.
    // folderDiffers compares the folders, whatever the files. With both images stored only the
    // .xml is looked for, and the .srec and .pof keep their record paths.
    const Case cases[] = {
        {"the same folder", UpgradeProgress::Started, "old", all, all, false, fromOld, {}, ""},
        {"another folder with a newer release", UpgradeProgress::Started, "new", all, newer, true, fromOld, {}, ""},
        {"the folder moved", UpgradeProgress::Started, "new", std::nullopt, all, true, fromNew,
         {"VX_1_2.srec", "VX_1_2.pof", "VX_1_2.xml"}, ""},
        {"one file left behind", UpgradeProgress::Started, "new", xmlOnly, all, true,
         {fromNew[0], fromNew[1], fromOld[2]}, {"VX_1_2.srec", "VX_1_2.pof"}, ""},
        {"a file nowhere", UpgradeProgress::Started, "new", xmlOnly, newer, true, fromOld, {}, "VX_1_2.srec"},
        {"a file nowhere, the same folder given", UpgradeProgress::Started, "old", xmlOnly, xmlOnly, false, fromOld,
         {}, "VX_1_2.srec"},
        {"the images are stored: only the descriptor file is needed", UpgradeProgress::PofProgrammed, "new",
         std::nullopt, xmlOnly, true, {fromOld[0], fromOld[1], fromNew[2]}, {"VX_1_2.xml"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One record serves every case, so progress must be set again on each pass.
        record.progress = c.progress;
        const ResumeFiles resume = resumeFiles(record, c.given, c.inRecordFolder, c.inGiven);
        EXPECT_EQ(resume.folderDiffers, c.differs);
        // The three resolved paths, in the order srec, pof, xml.
        EXPECT_EQ(texts({resume.files.srec, resume.files.pof, resume.files.xml}), c.paths);
        EXPECT_EQ(resume.fromGiven, c.fromGiven);
        EXPECT_EQ(resume.missing, c.missing);
    }
}

}  // namespace
