// The history file: its CSV fields and lines as a table of cases, its time stamps, and the writer that
// appends whole lines, with a header on a new file, from several threads at once, and says once when it
// cannot write.
#include "procedures/History.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the whole file in binary mode and splits it on '\n' only, so a stray '\r' stays in the
// line text. Any text after the last newline comes back flagged with "<unterminated>", so a torn
// final line fails the count and content checks; for example "a\nb" gives {"a",
// "<unterminated>b"}.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string all = text.str(), line;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    if (start != all.size()) lines.push_back("<unterminated>" + all.substr(start));
    return lines;
}

// The table shows that only a comma or a quote forces quoting, with inner quotes doubled. Every
// control byte, NUL, ESC and DEL included, becomes '?', and UTF-8 bytes and ';' pass unchanged.
// The "a,\n\"b\"" case shows the '?' and the quoting together.
TEST(HistoryCsv, FieldsAreQuotedOnlyWhenTheyMustBeAndControlCharactersShowAsQuestionMarks) {
    const struct {
        // The NUL case is built with an explicit length of 5, because a plain literal would end at
        // the NUL.
        std::string text, field;
    } cases[] = {
        {"", ""},
        {"VX1000", "VX1000"},
        {"fw/VX1000_1_2.srec", "fw/VX1000_1_2.srec"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "two?lines"},
        {"cr\rtab\t", "cr?tab?"},
        {std::string("nul\0x", 5), "nul?x"},
        {"esc\x1b[2J", "esc?[2J"},
        {"del\x7f", "del?"},
        {"a,\n\"b\"", "\"a,?\"\"b\"\"\""},
        {"caf\xc3\xa9 ;semi", "caf\xc3\xa9 ;semi"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}

// The cases cover the epoch, the leap day of 2000, year ends, 2100, and -1 for the second before
// the epoch.
TEST(HistoryCsv, TimesAreIso8601InUtc) {
    const struct {
        // A 64-bit count is needed because 4102444800 lies beyond the signed 32-bit range.
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {1735689599, "2024-12-31T23:59:59Z"},
        {1735689600, "2025-01-01T00:00:00Z"},
        {1765650000, "2025-12-13T18:20:00Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoUtcText(c.seconds), c.text) << c.seconds;
}

TEST(HistoryCsv, ALineHoldsEveryColumnOfTheHeaderInItsOrder) {
    // The header names 13 columns, and every line must match them in count and order.
    EXPECT_EQ(historyHeaderLine(), "time,computer,user,model,mac,serial,address,action,file,size,sha256,result,seconds\n");
    HistoryRecord record;
    record.utcSeconds = 1765650000;
    record.computer = "bench";
    record.user = "tech";
    record.model = "VX1000";
    record.mac = "003053000001";
    record.serial = "21001";
    record.address = "10.77.1.20";
    record.action = "program";
    record.fileName = "fw/VX1000_1_2.srec";
    record.fileSize = 1234;
    record.sha256 = std::string(64, 'a');
    record.result = "done";
    // 12.345 seconds is written as 12.3, so the seconds column keeps one decimal place.
    record.seconds = 12.345;
    EXPECT_EQ(historyLine(record), "2025-12-13T18:20:00Z,bench,tech,VX1000,003053000001,21001,10.77.1.20,program,"
                                   "fw/VX1000_1_2.srec,1234," + std::string(64, 'a') + ",done,12.3\n");
    // Without a file the three file columns stay empty; a hostile model name stays in its column.
    HistoryRecord bare;
    // The comma, the quotes and the newline together try to break out of the column.
    bare.model = "X,\"Y\"\n";
    bare.action = "reboot";
    bare.result = "restarted";
    const std::string line = historyLine(bare);
    // A default record prints the epoch time, empty text columns, an empty size rather than 0, and
    // 0.0 seconds.
    EXPECT_EQ(line, "1970-01-01T00:00:00Z,,,\"X,\"\"Y\"\"?\",,,,reboot,,,,restarted,0.0\n");
    // Both sides are split with the quote-aware parser, so the quoted comma does not count as an
    // extra column.
    EXPECT_EQ(testsupport::csvFields(line).size(), testsupport::csvFields(historyHeaderLine()).size());
}

TEST(HistoryFile, ANewFileGetsTheHeaderAndEachRecordOneWholeLine) {
    testsupport::WorkingFolder folder;
    HistoryFile file(kHistoryFileName);
    HistoryRecord record;
    record.action = "reboot";
    record.result = "restarted";
    file.append(record);
    record.action = "program";
    file.append(record);
    const std::vector<std::string> lines = linesOf(kHistoryFileName);
    // One header line plus one line for each of the two appends.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", historyHeaderLine());
    EXPECT_NE(lines[1].find(",reboot,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",program,"), std::string::npos) << lines[2];

    // A second writer on the same file (the next run) adds no second header.
    HistoryFile again(kHistoryFileName);
    // Four lines means the second writer saw the existing file and wrote no header.
    again.append(record);
    EXPECT_EQ(linesOf(kHistoryFileName).size(), 4u);
}

// Four threads each append 200 records, tagged by the last digit of the mac and a file name of 300
// copies of one letter. Any interleaving of bytes between threads would break the field checks.
TEST(HistoryFile, SeveralCamerasFinishingAtOnceLeaveWholeLines) {
    testsupport::WorkingFolder folder;
    HistoryFile file(kHistoryFileName);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&file, t] {
            HistoryRecord record;
            record.mac = "00305300000" + std::to_string(t);
            record.action = "program";
            record.fileName = std::string(300, static_cast<char>('a' + t));  // long lines cross buffer sizes
            for (int i = 0; i < kEach; ++i) {
                record.result = std::to_string(i);
                file.append(record);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<std::string> lines = linesOf(kHistoryFileName);
    // 1 header plus 4 × 200 records gives 801 lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(1 + kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = testsupport::csvFields(lines[i]);
        ASSERT_EQ(fields.size(), 13u) << lines[i];
        // The thread number comes from the last character of the mac column, '0' to '3'.
        const int t = fields[4].back() - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // The file-name column must hold only its own thread's letter, which proves no other
        // thread's bytes landed inside the line.
        EXPECT_EQ(fields[8], std::string(300, static_cast<char>('a' + t)));
        // Each camera's lines come in the order they were written.
        EXPECT_EQ(fields[11], std::to_string(next[static_cast<size_t>(t)]++));
    }
}

// The path names a folder, so every attempt to write it fails.
TEST(HistoryFile, AFileThatCannotBeWrittenIsSaidOnceAndTheWorkGoesOn) {
    testsupport::WorkingFolder folder;
    std::filesystem::create_directories("history-is-a-folder");
    HistoryFile file("history-is-a-folder");
    testsupport::Printed printed;
    testsupport::capturing(printed, [&] {
        file.append(HistoryRecord{});
        file.append(HistoryRecord{});
        return 0;
    });
    EXPECT_EQ(printed.out, "");
    // Using rfind at position 0 checks that the message is a prefix of the error output.
    EXPECT_EQ(printed.err.rfind("the history cannot be written to history-is-a-folder: ", 0), 0u) << printed.err;
    // The only newline is the last character, so two failed appends printed a single message.
    EXPECT_EQ(printed.err.find('\n'), printed.err.size() - 1) << "said once: " << printed.err;
}

TEST(HistoryEntry, TakesTheCameraTheFileAndTheTimeWhenItStartsAndTheSecondsWhenItEnds) {
    testsupport::WorkingFolder folder;
    testsupport::ScriptedSurroundings around;
    Camera* camera = around.add({"VX1000", "003053000001", 0x0A4D0114, "21001"});
    {
        // The block closes the stream, which makes sure the three bytes "abc" are on disk before
        // the entry reads them.
        std::ofstream("fw.bin", std::ios::binary) << "abc";
    }
    around.now = 5000000;
    // The entry reads the file's size and SHA-256 when it is constructed, so they describe the
    // file as it was at the start.
    HistoryEntry entry(around, camera, "program", "fw.bin");
    // Advancing the scripted clock by 2500 makes finish record 2.5 seconds.
    around.sleep(2500);
    entry.finish("done");
    ASSERT_EQ(around.historyLines.lines.size(), 1u);
    // SHA-256 of "abc".
    EXPECT_EQ(around.historyLines.lines[0],
              "2025-12-13T18:20:05Z,bench,tech,VX1000,003053000001,21001,10.77.1.20,program,fw.bin,3,"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad,done,2.5\n");

    // A folder or a missing file has no size and no SHA-256.
    HistoryEntry folderEntry(around, camera, "upgrade", ".");
    folderEntry.finish("done");
    HistoryEntry missing(around, camera, "program", "gone.srec");
    missing.finish("file not found");
    // The picked columns are file, size, sha256 and result, joined by '|'; the folder and the
    // missing file leave size and hash empty.
    EXPECT_EQ(around.history({8, 9, 10, 11}), (std::vector<std::string>{
                                                  "fw.bin|3|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad|done",
                                                  ".|||done", "gone.srec|||file not found"}));
}

}  // namespace
