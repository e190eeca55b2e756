// The history file: its CSV lines, and the writer that appends them whole.
#include "procedures/History.h"

#include "device/CameraContainer.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "procedures/FileChecks.h"
#include "procedures/Procedures.h"
#include "procedures/Surroundings.h"
#include "support/ConsoleText.h"

#include <cstdio>

namespace {

// Counts the live UpgradeStepScope objects of this thread only, so an upgrade running on another
// thread never gets the "upgrade step: " prefix from this one.
thread_local int upgradeSteps = 0;

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the system's time functions.
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    // Counts days from 0000-03-01, so each year ends with February and its leap day; 146097 is the
    // number of days in 400 years. Check: day 0 gives dayOfEra 135080, yearOfEra 369, dayOfYear
    // 306, shifted 10, so 1970-01-01.
    days += 719468;
    // Floor division, so days before the start of an era land in the era before it.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    // A shifted value of 0 is March. Values 10 and 11 are January and February, which belong to
    // the next civil year, so the year gets 1 added below.
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string csvField(std::string_view text) {
    std::string field;
    bool quoted = false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Replaced before the quote check, so a field never spans two lines.
        if (u < 0x20 || u == 0x7F) c = '?';
        if (c == ',' || c == '"') quoted = true;
        if (c == '"') field += '"';
        field += c;
    }
    // For example, a"b becomes "a""b", and a field without a comma or quote stays bare.
    return quoted ? "\"" + field + "\"" : field;
}

std::string isoUtcText(int64_t utcSeconds) {
    // Floor division again: -1 gives day -1 and second 86399, which prints as
    // 1969-12-31T23:59:59Z.
    const int64_t days = (utcSeconds >= 0 ? utcSeconds : utcSeconds - 86399) / 86400;
    const int64_t secondOfDay = utcSeconds - days * 86400;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::string historyHeaderLine() {
    return "time,computer,user,model,mac,serial,address,action,file,size,sha256,result,seconds\n";
}

std::string historyLine(const HistoryRecord& record) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", record.seconds);
    const std::string fields[] = {
        isoUtcText(record.utcSeconds),
        record.computer,
        record.user,
        record.model,
        record.mac,
        record.serial,
        record.address,
        record.action,
        record.fileName,
        record.fileSize ? std::to_string(*record.fileSize) : std::string(),
        record.sha256,
        record.result,
        seconds,
    };
    std::string line;
    for (const std::string& field : fields) {
        // Puts a comma before every field but the first, even when the first field was empty.
        if (!line.empty() || &field != &fields[0]) line += ',';
        line += csvField(field);
    }
    return line + "\n";
}

HistoryFile::HistoryFile(std::string path)
    : path_(std::move(path)), computer_(platform::computerName()), user_(platform::userName()) {}

void HistoryFile::append(HistoryRecord record) {
    record.computer = computer_;
    record.user = user_;
    const std::string line = historyLine(record);
    // The line is built before locking, so the lock covers only the write and told_.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    // A failed write is reported only the first time; the failures after that pass silently.
    if (platform::appendWhole(path_, historyHeaderLine(), line, reason) || told_) return;
    told_ = true;
    tell("the history cannot be written to %s: %s\n", printable(path_).c_str(), printable(reason).c_str());
}

HistoryEntry::HistoryEntry(Surroundings& around, Camera* camera, std::string action, const std::string& path)
    : around_(around), started_(around.clock()) {
    record_.utcSeconds = around.utcSeconds();
    if (camera != nullptr) {
        record_.model = camera->getModelName();
        record_.mac = camera->getMACAddress();
        record_.serial = camera->getSerialNumber();
        record_.address = camera->getCurrentIPAddressText();
    }
    // Taken when the entry is made, so what counts is whether an UpgradeStepScope is alive at the
    // start of the action.
    record_.action = upgradeSteps > 0 ? "upgrade step: " + action : std::move(action);
    record_.fileName = path;
    // Size and hash stay empty when no path is given, or when the path is a folder or cannot be
    // measured.
    if (const std::optional<MeasuredFile> measured = measureFirmwareFile(path)) {
        record_.fileSize = measured->size;
        record_.sha256 = measured->sha256;
    }
}

void HistoryEntry::finish(const std::string& result) {
    record_.result = result;
    // The division by 1e6 means the clock counts microseconds.
    record_.seconds = static_cast<double>(around_.clock() - started_) / 1e6;
    around_.history().append(record_);
}

UpgradeStepScope::UpgradeStepScope() { ++upgradeSteps; }
UpgradeStepScope::~UpgradeStepScope() { --upgradeSteps; }

std::string historyResultOf(int code) {
    const char* message = resultMessage(code);
    // Codes without a message go into the column as their number.
    if (message == nullptr) return std::to_string(code);
    std::string text(message);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
