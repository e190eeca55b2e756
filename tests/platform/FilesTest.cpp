// Whole-file creation: a file appears with all its bytes or not at all, and never replaces another; a
// replaced file holds the old bytes or the new ones, never a part.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets its own folder, named by process id and test name, so concurrent runs never share
// files; entries() can then show that nothing stays beside the target.
struct NewFile : ::testing::Test {
    fs::path folder = fs::path(::testing::TempDir()) / ("newfile-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        // Leftovers from an earlier run with the same name would otherwise disturb the entry
        // counts.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static Bytes contentOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as an empty vector, because the failed stream yields no bytes.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
};

// Runs fn in a child process whose files may not grow beyond 100 bytes, as on a disk that fills up; true
// when fn returned true there.
bool onAFullDisk(const std::function<bool()>& fn) {
    // The file-size limit must bind only the child, so the test process itself can still write
    // freely.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error rather than killing the
        // child, so fn sees the failure and can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // kRecord has 784 bytes, so with a 100-byte limit every write of it breaks off part way.
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _Exit ends the child without running exit handlers or test teardown inherited from the
        // parent; only the exit status carries fn's result.
        std::_Exit(fn() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child killed by a signal, or fn returning false all give false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const Bytes kRecord = [] {
    // The bytes follow i * 7 modulo 256 (byte 37 holds 259 - 256 = 3), so a truncated or shifted
    // copy compares unequal.
    Bytes bytes(784);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}();

TEST_F(NewFile, AppearsWithAllItsBytesAndNothingBeside) {
    std::string reason;
    ASSERT_EQ(platform::writeNewFile((folder / "cam_1.conf").string(), kRecord, reason), platform::NewFileResult::Written);
    EXPECT_EQ(contentOf(folder / "cam_1.conf"), kRecord);
    EXPECT_EQ(entries(), std::vector<std::string>{"cam_1.conf"});
}

TEST_F(NewFile, NeverReplacesAFileThatIsThere) {
    std::ofstream(folder / "cam_1.conf") << "first";
    std::string reason;
    EXPECT_EQ(platform::writeNewFile((folder / "cam_1.conf").string(), kRecord, reason),
              platform::NewFileResult::AlreadyExists);
    // The existing bytes must be untouched, not merely kept under the same name.
    EXPECT_EQ(contentOf(folder / "cam_1.conf"), (Bytes{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(NewFile, AFolderThatIsNotThereFailsWithTheSystemsReason) {
    std::string reason;
    EXPECT_EQ(platform::writeNewFile((folder / "missing" / "cam_1.conf").string(), kRecord, reason),
              platform::NewFileResult::Failed);
    EXPECT_FALSE(reason.empty());
}

TEST_F(NewFile, AWriteThatFailsHalfWayLeavesNoFile) {
    const std::string path = (folder / "cam_1.conf").string();
    EXPECT_TRUE(onAFullDisk([&] {
        std::string reason;
        return platform::writeNewFile(path, kRecord, reason) == platform::NewFileResult::Failed && !reason.empty();
    }));
    EXPECT_TRUE(entries().empty()) << "neither the file nor its temporary may stay";
}

TEST_F(NewFile, AReplacedFileHoldsTheNewBytesAndAFailedReplaceKeepsTheOld) {
    const std::string path = (folder / "upgrade-003053000001.txt").string();
    std::string reason;
    ASSERT_TRUE(platform::replaceFile(path, kRecord, reason)) << reason;
    EXPECT_EQ(contentOf(path), kRecord);
    const Bytes second = {'d', 'o', 'n', 'e'};
    // Unlike writeNewFile, replaceFile overwrites a file that is already there.
    ASSERT_TRUE(platform::replaceFile(path, second, reason)) << reason;
    EXPECT_EQ(contentOf(path), second);
    EXPECT_EQ(entries(), std::vector<std::string>{"upgrade-003053000001.txt"});

    // On a disk that fills up the old record stays whole.
    EXPECT_TRUE(onAFullDisk([&] {
        std::string childReason;
        return !platform::replaceFile(path, kRecord, childReason) && !childReason.empty();
    }));
    // The child failed after at most 100 bytes, yet the four bytes of the last good replace must
    // still be whole.
    EXPECT_EQ(contentOf(path), second);
    EXPECT_EQ(entries().size(), 1u) << "no temporary may stay";

    EXPECT_TRUE(platform::removeFile(path, reason)) << reason;
    EXPECT_TRUE(entries().empty());
    // Removing a file that is already gone counts as success.
    EXPECT_TRUE(platform::removeFile(path, reason)) << "a file that is not there is gone";
    EXPECT_FALSE(platform::replaceFile((folder / "missing" / "x.txt").string(), kRecord, reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
