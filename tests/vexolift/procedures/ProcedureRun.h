// What the procedures' tests share around a run: the console output it wrote, and a working folder of its
// own for the files it reads and writes.
#pragma once

#include "SrecordFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

struct Printed {
    std::string out, err;
};

// Runs fn with standard output and standard error captured into printed, and returns its result.
template <typename Fn>
auto capturing(Printed& printed, Fn fn) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = fn();
    printed.out = ::testing::internal::GetCapturedStdout();
    printed.err = ::testing::internal::GetCapturedStderr();
    return result;
}

// A fresh folder named after the running test, the current folder for as long as the object lives; removed
// afterwards, and the folder before it is the current one again.
class WorkingFolder {
public:
    WorkingFolder()
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() /
                  (std::string("procedures-") + ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~WorkingFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path previous_, folder_;
};

// Writes a sound firmware file of the kind the name's ending says, making its folder if needed.
inline void writeSoundFile(const std::filesystem::path& path) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const std::vector<uint8_t> bytes = testfiles::soundFirmwareFile(path.filename().string());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
