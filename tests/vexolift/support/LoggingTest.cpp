// Logging: the start record, appending, a file that cannot be opened, the silent trace.
#include "support/Logging.h"

#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

namespace {

class LoggingTest : public ::testing::Test {
protected:
    // A random number in the folder name keeps repeated runs apart; asserting create_directory
    // also catches a folder that already exists.
    void SetUp() override {
        // A folder of this test's own in the system's temporary folder.
        std::random_device random;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vexolift-log-" + std::to_string(random()));
        ASSERT_TRUE(std::filesystem::create_directory(folder)) << folder;
        dir = folder.string();
        file = (folder / "vexolift.log").string();
    }
    void TearDown() override {
        // The log stays open until the process ends, and Windows removes no open file: what
        // cannot go now stays in the temporary folder.
        std::error_code ignored;
        // The error_code overload reports a failure there instead of throwing, so TearDown cannot
        // fail the test.
        std::filesystem::remove_all(dir, ignored);
    }
    std::string contents() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
    std::string file;
};

TEST_F(LoggingTest, WritesOneStartRecordNamingComputerThenUser) {
    { Logging log(file.c_str(), 3); EXPECT_TRUE(log.hasStream()); }
    // The braces above end the Logging object, so its record is complete before the file is read.
    std::string expectedNames = platform::computerName() + "/" + platform::userName();
    std::string text = contents();
    // rfind at position 0 checks a prefix: the file begins with a newline, then "* start ".
    ASSERT_EQ(text.rfind("\n* start ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(" on " + expectedNames + "\n"), std::string::npos) << text;
    // regex_match must cover the whole text, so the file holds exactly one record line.
    EXPECT_TRUE(std::regex_match(text, std::regex("\n\\* start .+ on [^\n]*/[^\n]*\n"))) << text;
}

TEST_F(LoggingTest, AppendsOneRecordPerRunOldestFirst) {
    {
        // A file with earlier content: the log appends after it rather than overwriting it.
        std::ofstream existing(file);
        existing << "kept\n";
    }
    { Logging first(file.c_str(), 3); }
    { Logging second(file.c_str(), 3); }
    std::string text = contents();
    // Each record begins with a newline, so an empty line separates "kept" from the first record.
    ASSERT_EQ(text.rfind("kept\n\n* start ", 0), 0u) << text;
    std::regex record("\n\\* start [^\n]+\n");
    // Counting the matches gives one record per Logging object: two.
    auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), record), std::sregex_iterator());
    EXPECT_EQ(count, 2);
}

TEST_F(LoggingTest, TraceWritesNothing) {
    {
        Logging log(file.c_str(), 3);
        // trace returns 0 whatever it is given and writes nothing to the file.
        EXPECT_EQ(log.trace(1, "CameraContainer", "Camera::readreg", "addr=0x%04x, value=%d", 0xA408, 7), 0);
        EXPECT_EQ(log.trace(2, "CameraContainer", "Camera::open", "version mismatch"), 0);
    }
    std::string text = contents();
    EXPECT_EQ(text.find("readreg"), std::string::npos);
    EXPECT_EQ(text.find("mismatch"), std::string::npos);
    // Two newlines: the start record's leading and trailing ones and nothing else.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(LoggingTest, AFileThatCannotBeOpenedIsNoFailure) {
    // The folders on this path do not exist and the constructor does not create them, as the last
    // check shows.
    std::string missing = dir + "/no/such/folder/vexolift.log";
    Logging log(missing.c_str(), 3);
    EXPECT_FALSE(log.hasStream());
    EXPECT_EQ(log.trace(3, "CameraContainer", "Camera::close", "enter"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir));
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
}

}  // namespace
