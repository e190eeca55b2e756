// The upload's progress line, drawn into a pretend terminal line with a clock we move by hand.
#include "flash/UploadProgress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What one terminal line shows after the text written to it ("\r" returns to column 0).
struct TerminalLine {
    // Keeps every character ever written, at its column; text that is shorter than earlier text
    // overwrites only the leading columns and leaves the rest, as a real terminal does, so a
    // shrinking progress line must pad itself with spaces.
    std::string shown;
    size_t column = 0;
    int writes = 0;
    // Each call is one sink call, counted in writes so the tests can see how many redraws
    // happened.
    void write(std::string_view text) {
        ++writes;
        for (char c : text) {
            // Inside this void member ASSERT_NE returns only from write, so the rest of the text
            // is dropped after the failure.
            ASSERT_NE(c, '\n') << "the progress display must stay on one line";
            if (c == '\r') {
                column = 0;
                continue;
            }
            // Overwrite inside the existing text, append past its end.
            if (column < shown.size())
                shown[column] = c;
            else
                shown += c;
            ++column;
        }
    }
    // Trailing spaces are dropped, so padding that covered a longer earlier line is invisible, and
    // a line of only spaces reads as "".
    std::string visible() const {
        const size_t end = shown.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : shown.substr(0, end + 1);
    }
};

struct UploadProgressTest : ::testing::Test {
    TerminalLine terminal;
    // Microseconds: one extra second with 1048576 bytes sent shows 1.00 MiB/s.
    int64_t now = 5000000;
    // The sink draws into the fake line; the clock returns now, which only the test moves.
    UploadProgress::Sink sink() {
        return [this](std::string_view text) { terminal.write(text); };
    }
    UploadProgress::Clock clock() {
        return [this] { return now; };
    }
};

TEST_F(UploadProgressTest, ShowsBytesPercentAndRateThenClearsTheLine) {
    {
        UploadProgress progress(sink(), clock());
        progress.start(2 * 1024 * 1024);
        EXPECT_EQ(terminal.visible(), "sending 0 of 2097152 bytes");
        // The rate is taken over the whole time since start(): 1048576 bytes in 1 s shows 1.00
        // MiB/s, then 2097152 bytes in 4 s is 524288 B/s, shown in KiB with one decimal as 512.0
        // KiB/s.
        now += 1000000;
        progress.sent(1024 * 1024);
        EXPECT_EQ(terminal.visible(), "sending 1048576 of 2097152 bytes (50%), 1.00 MiB/s");
        now += 3000000;
        progress.sent(2 * 1024 * 1024);
        EXPECT_EQ(terminal.visible(), "sending 2097152 of 2097152 bytes (100%), 512.0 KiB/s");
        // The second programming call, 12.5 s after the first, shows the elapsed time in whole
        // seconds, 12.
        progress.programming();
        now += 12500000;
        progress.programming();
        EXPECT_EQ(terminal.visible(), "sent 2097152 bytes, 512.0 KiB/s, camera programming, 12 s");
        // clear() leaves only spaces, so a following start() begins on a blank line.
        progress.clear();
        EXPECT_EQ(terminal.visible(), "");
        progress.start(10);
        EXPECT_EQ(terminal.visible(), "sending 0 of 10 bytes");
    }
    // Destroying the object clears the line too.
    EXPECT_EQ(terminal.visible(), "") << "leaving the upload, by any path, clears the line";
}

// The 999999999-byte line is longer than "sending 0 of 5 bytes", so start() must cover its tail
// with spaces.
TEST_F(UploadProgressTest, ShorterLineCoversTheLongerOneBeforeIt) {
    UploadProgress progress(sink(), clock());
    progress.start(1000000000);
    now += 1000000;
    progress.sent(999999999);
    progress.start(5);
    EXPECT_EQ(terminal.visible(), "sending 0 of 5 bytes");
}

TEST_F(UploadProgressTest, RedrawsAtMostEveryIntervalButAlwaysTheLastByte) {
    UploadProgress progress(sink(), clock());
    progress.start(512 * 100);
    const int afterStart = terminal.writes;
    // None of the 99 partial counts, all within 99 ms of start(), redraws.
    for (int chunk = 1; chunk < 100; ++chunk) {
        now += 1000;  // 1 ms per chunk
        progress.sent(512u * static_cast<unsigned>(chunk));
    }
    EXPECT_EQ(terminal.writes - afterStart, 0) << "99 chunks in 99 ms";
    now += 1000;
    // The final byte redraws even inside the interval.
    progress.sent(512 * 100);
    EXPECT_EQ(terminal.writes - afterStart, 1);
    EXPECT_NE(terminal.visible().find("51200 of 51200"), std::string::npos);

    // A full interval later the first programming() redraws; the second, at the same instant, is
    // throttled, so exactly one more write.
    now += UploadProgress::kRedrawIntervalMicroseconds;
    progress.programming();
    progress.programming();
    EXPECT_EQ(terminal.writes - afterStart, 2);
}

// A zero total shows 100% rather than dividing by zero; with no time elapsed no rate is appended.
TEST_F(UploadProgressTest, EmptyImageShowsFullPercent) {
    UploadProgress progress(sink(), clock());
    progress.start(0);
    progress.sent(0);
    EXPECT_EQ(terminal.visible(), "sending 0 of 0 bytes (100%)");
}

// An empty sink turns the display off, and then not even the clock is read.
TEST(UploadProgressOff, WithoutSinkShowsNothingAndNeverReadsTheClock) {
    bool clockRead = false;
    UploadProgress progress({}, [&] {
        clockRead = true;
        return int64_t{0};
    });
    progress.start(100);
    progress.sent(100);
    progress.programming();
    progress.clear();
    EXPECT_FALSE(clockRead);
}

}  // namespace
