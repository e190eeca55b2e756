// The history a technician hands to quality control: every action that writes to a camera (a file programmed,
// a full upgrade and each of its steps, a calibration restore, a forced address, a reboot) appends one line to
// "vexolift-history.csv" in the working folder, whole, in one write.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class Camera;
class Surroundings;

inline constexpr const char* kHistoryFileName = "vexolift-history.csv";

// One line of the history.
struct HistoryRecord {
    int64_t utcSeconds = 0;  // when the action began, seconds since 1970-01-01 UTC
    std::string computer, user;
    std::string model, mac, serial, address;
    std::string action;
    std::string fileName;              // the file (or folder) the action took; empty when none
    std::optional<uint64_t> fileSize;  // with sha256, when the file could be read whole
    std::string sha256;                // 64 lower-case hex digits
    std::string result;
    double seconds = 0;  // taken by the action
};

// A CSV field: control characters become "?" (so a record stays one line), and a field holding a comma or a
// double quote is put in double quotes with its quotes doubled.
std::string csvField(std::string_view text);
// "2026-12-13T18:06:22Z".
std::string isoUtcText(int64_t utcSeconds);
// The column names, and one record, each a line ending in "\n".
std::string historyHeaderLine();
std::string historyLine(const HistoryRecord& record);

// Where the records go: the file, or what a test keeps.
class HistorySink {
public:
    virtual ~HistorySink() = default;
    // Takes the record with its time and camera filled in; adds the computer and the user.
    virtual void append(HistoryRecord record) = 0;
};

// The history file. Safe to append to from several threads; each line goes out in one write in append mode,
// with the header in front of it when the file is empty. A file that cannot be written is said once on
// standard error; the work goes on.
class HistoryFile final : public HistorySink {
public:
    explicit HistoryFile(std::string path);
    void append(HistoryRecord record) override;

private:
    std::mutex mutex_;
    const std::string path_;
    const std::string computer_, user_;
    bool told_ = false;
};

// One action on a camera from its start to its result: the camera's identity, the time and the file are
// taken when it starts (a reboot may replace the camera's object before it ends); finish appends the line.
class HistoryEntry {
public:
    // path: the file the action writes (its size and SHA-256 are taken when it is a file), or a folder.
    HistoryEntry(Surroundings& around, Camera* camera, std::string action, const std::string& path = {});
    void finish(const std::string& result);

private:
    Surroundings& around_;
    HistoryRecord record_;
    int64_t started_;
};

// While one lives, the actions of this thread are steps of a full upgrade: their action reads
// "upgrade step: ...".
class UpgradeStepScope {
public:
    UpgradeStepScope();
    ~UpgradeStepScope();
    UpgradeStepScope(const UpgradeStepScope&) = delete;
    UpgradeStepScope& operator=(const UpgradeStepScope&) = delete;
};

// The result column for a procedure result code: its message without the line end, else the number.
std::string historyResultOf(int code);
