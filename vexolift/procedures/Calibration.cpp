// Calibration files: saving the camera's device information and sensor calibration data, and
// writing them back.
#include "procedures/Calibration.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "platform/Files.h"
#include "platform/ByteOrder.h"
#include "support/ConsoleText.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

const std::array<CalibrationField, 15> kCalibrationSaveOrder = {{
    {0xA410, 0, 4},    {0xA414, 4, 4},    {0xA418, 8, 4},    {0xA41C, 12, 4},   {0xA420, 16, 4},
    {0xA424, 20, 64},  {0xA464, 84, 4},   {0xA468, 88, 4},   {0xA46C, 92, 4},   {0xA470, 96, 32},
    {0xA490, 128, 32}, {0xA4B0, 160, 32}, {0xA4D0, 192, 48}, {0xA500, 240, 16}, {0xA510, 256, 16},
}};

const std::array<CalibrationField, 11> kCalibrationRestoreOrder = {{
    {0xA410, 0, 4},
    {0xA414, 4, 4},
    {0xA418, 8, 4},
    {0xA41C, 12, 4},
    {0xA420, 16, 4},
    {0xA464, 84, 4},
    {0xA468, 88, 4},
    {0xA46C, 92, 4},
    {0xA424, 20, 64},
    {0xA500, 240, 16},
    {0xA510, 256, 16},
}};

namespace {

constexpr uint32_t kSettleAfterRestoreMilliseconds = 3000;

size_t entryOffset(int entry) { return kCalibrationTableOffset + 8 * static_cast<size_t>(entry); }

// Complaints go to standard error; standard output keeps the program's own lines.
void complain(const char* format, const char* fileName, const char* detail) {
    tell(format, fileName, detail);
}

// Reads one field of the device-information area into the record; the camera's status.
int readField(CameraSession& session, const CalibrationField& field, CalibrationRecord& record) {
    if (field.size == 4) {
        uint32_t value = 0;
        const int status = session.readRegister(field.address, value);
        if (status == 0) byteorder::storeLE32(record, field.offset, value);
        return status;
    }
    return session.readMemory(field.address, std::span<uint8_t>(record).subspan(field.offset, field.size));
}

}  // namespace

std::optional<CalibrationRecord> calibrationRecordFrom(std::span<const uint8_t> fileBytes) {
    if (fileBytes.size() != kCalibrationFileSize) return std::nullopt;
    CalibrationRecord record;
    std::copy(fileBytes.begin(), fileBytes.end(), record.begin());
    return record;
}

std::vector<CalibrationWrite> calibrationRestorePlan(const CalibrationRecord& record, bool sensorOnly) {
    std::vector<CalibrationWrite> writes;
    if (!sensorOnly)
        for (const CalibrationField& field : kCalibrationRestoreOrder)
            writes.push_back({field.address, field.offset, field.size,
                              field.size == 4 ? byteorder::loadLE32(record, field.offset) : 0u});
    // Entries whose read failed at save time hold no value worth writing back.
    for (int entry = 0; entry < kCalibrationEntries; ++entry) {
        if (entry == kCalibrationEntryNeverRestored || byteorder::loadLE32(record, entryOffset(entry)) != 0) continue;
        writes.push_back({kRegCalibrationTable + 4 * static_cast<uint32_t>(entry),
                          static_cast<uint16_t>(entryOffset(entry) + 4), 4,
                          byteorder::loadLE32(record, entryOffset(entry) + 4)});
    }
    writes.push_back({kRegCalibrationTable + 4 * kCalibrationEntryNeverRestored, 0, 4, 0});
    if (!sensorOnly) writes.push_back({kRegDeviceInfoCommit, 0, 4, 1});
    return writes;
}

CalibrationResult saveCalibrationFile(Surroundings& around, Camera* camera, String::String fileName) {
    if (std::FILE* existing = std::fopen(fileName.c_str(), "rb")) {
        std::fclose(existing);
        printOut("\nfactory calibration file already exists\n");
        return CalibrationResult::AlreadyExists;
    }
    OpenedSession session = around.open(camera);
    if (!session) {
        complain("calibration file %s not written: %s\n", fileName.c_str(), "no connection to the camera");
        return CalibrationResult::Failed;
    }

    CalibrationRecord record{};
    for (const CalibrationField& field : kCalibrationSaveOrder) {
        const int status = readField(*session.session, field, record);
        if (status != 0) {
            // A hole in the device information would be kept for ever as the factory state.
            session.close();
            const String::Printf detail("reading the device information at 0x%04X failed (status %d)", field.address,
                                        status);
            complain("calibration file %s not written: %s\n", fileName.c_str(), detail.c_str());
            return CalibrationResult::Failed;
        }
    }
    for (int entry = 0; entry < kCalibrationEntries; ++entry) {
        uint32_t value = 0;
        const uint32_t address = kRegCalibrationTable + 4 * static_cast<uint32_t>(entry);
        const int status = session->readRegister(address, value);
        if (status < 0) {
            // No answer at all: the camera fell silent or went away. An entry it refuses is its answer and
            // is kept with its status; a hole we made ourselves would be taken for the factory data.
            session.close();
            const String::Printf detail("the camera did not answer for the calibration entry at 0x%04X (%d)", address,
                                        status);
            complain("calibration file %s not written: %s\n", fileName.c_str(), detail.c_str());
            return CalibrationResult::Failed;
        }
        byteorder::storeLE32(record, entryOffset(entry), static_cast<uint32_t>(status));
        byteorder::storeLE32(record, entryOffset(entry) + 4, status == 0 ? value : 0);
    }

    std::string reason;
    const platform::NewFileResult written = platform::writeNewFile(fileName.c_str(), record, reason);
    session.close();
    switch (written) {
        case platform::NewFileResult::Written: return CalibrationResult::Saved;
        case platform::NewFileResult::AlreadyExists:
            // Another run saved it meanwhile; its file is the older one and stays.
            printOut("\nfactory calibration file already exists\n");
            return CalibrationResult::AlreadyExists;
        case platform::NewFileResult::Failed: break;
    }
    complain("calibration file %s could not be written: %s\n", fileName.c_str(), reason.c_str());
    return CalibrationResult::Failed;
}

bool readsBack(const CalibrationWrite& write) {
    return write.address != kRegDeviceInfoCommit &&
           write.address != kRegCalibrationTable + 4 * kCalibrationEntryNeverRestored;
}

std::string describeCalibrationWrite(const CalibrationWrite& write) {
    char text[32];
    if (write.size == 4) std::snprintf(text, sizeof text, "0x%04X", write.address);
    else std::snprintf(text, sizeof text, "0x%04X-0x%04X", write.address, write.address + write.size - 1u);
    return text;
}

namespace {

// True when the camera holds what the write puts there. status: the read's.
bool readsBackAsWritten(CameraSession& session, const CalibrationRecord& record, const CalibrationWrite& write,
                        int& status) {
    if (write.size == 4) {
        uint32_t value = 0;
        status = session.readRegister(write.address, value);
        return status == 0 && value == write.value;
    }
    std::vector<uint8_t> held(write.size);
    const auto wanted = std::span<const uint8_t>(record).subspan(write.offset, write.size);
    status = session.readMemory(write.address, held);
    return status == 0 && std::equal(held.begin(), held.end(), wanted.begin());
}

// Words in a row whose every write and read-back went unanswered: the camera is gone (power lost, cable
// pulled), and the rest is not sent into the void, three tries each.
constexpr int kSilentWordsToStop = 2;

int writeOnce(CameraSession& session, const CalibrationRecord& record, const CalibrationWrite& write) {
    return write.size == 4 ? session.writeRegister(write.address, write.value)
                           : session.writeMemory(write.address, std::span<const uint8_t>(record).subspan(write.offset, write.size));
}

bool isDeviceInformation(const CalibrationWrite& write) { return write.address < kRegCalibrationTable; }

}  // namespace

std::vector<CalibrationWrite> differingCalibrationWords(CameraSession& session, const CalibrationRecord& record,
                                                        bool sensorOnly) {
    std::vector<CalibrationWrite> differing;
    for (const CalibrationWrite& write : calibrationRestorePlan(record, sensorOnly)) {
        if (!readsBack(write)) continue;
        // A read that got no answer says nothing of the word: it is asked again, a few times.
        int status = -1;
        bool same = false;
        for (int attempt = 0; attempt < kRestoreTries && status < 0 && !same; ++attempt)
            same = readsBackAsWritten(session, record, write, status);
        if (!same) differing.push_back(write);
    }
    return differing;
}

std::optional<CalibrationRecord> readCalibrationFile(const char* fileName, std::string& reason) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        reason = "cannot be opened";
        return std::nullopt;
    }
    // One byte more than a record tells a longer file apart.
    std::vector<uint8_t> bytes(kCalibrationFileSize + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    std::optional<CalibrationRecord> record = calibrationRecordFrom(bytes);
    if (!record) reason = bytes.size() > kCalibrationFileSize ? "longer than 784 bytes" : "shorter than 784 bytes";
    return record;
}

CalibrationResult restoreCalibrationFile(Surroundings& around, Camera* camera, String::String fileName, bool sensorOnly,
                                         RestoreReport* report) {
    RestoreReport ignored;
    RestoreReport& result = report != nullptr ? *report : ignored;
    result = {};
    // The file is judged before the camera is touched: a short or long file is no record of it.
    std::string reason;
    const std::optional<CalibrationRecord> record = readCalibrationFile(fileName.c_str(), reason);
    if (!record) {
        complain("calibration file %s: %s; nothing restored\n", fileName.c_str(), reason.c_str());
        return CalibrationResult::Failed;
    }

    HistoryEntry entry(around, camera, "restore", fileName.c_str());
    OpenedSession session = around.open(camera);
    if (!session) {
        complain("calibration file %s: %s; nothing restored\n", fileName.c_str(), "no connection to the camera");
        return CalibrationResult::Failed;
    }
    result.opened = true;
    // A write that does not read back as written is made again; one that still differs does not stop the
    // ones after it: every value that can go back, goes back.
    bool deviceInformationWhole = true;
    int silentWords = 0;
    for (const CalibrationWrite& write : calibrationRestorePlan(*record, sensorOnly)) {
        if (write.address == kRegDeviceInfoCommit && !deviceInformationWhole) continue;
        bool written = false;
        bool answered = false;
        for (int attempt = 0; attempt < kRestoreTries && !written && silentWords < kSilentWordsToStop; ++attempt) {
            const int status = writeOnce(*session.session, *record, write);
            int readStatus = status;
            // A write whose answer went missing may have been taken: what the camera holds decides.
            written = readsBack(write) ? readsBackAsWritten(*session.session, *record, write, readStatus) : status == 0;
            answered = answered || status >= 0 || readStatus >= 0;
        }
        silentWords = answered ? 0 : silentWords + 1;
        if (written && write.address == kRegDeviceInfoCommit) result.committed = true;
        if (written) continue;
        result.differing.push_back(write);
        if (isDeviceInformation(write)) deviceInformationWhole = false;
    }
    session.close();
    waitShown(around, "the camera stores the calibration data", kSettleAfterRestoreMilliseconds);

    const std::string detail = std::to_string(result.differing.size()) + " writes to the camera failed";
    entry.finish(result.differing.empty() ? "done" : detail);
    if (result.differing.empty()) return CalibrationResult::Restored;
    complain("calibration file %s: %s\n", fileName.c_str(), detail.c_str());
    std::string words;
    for (const CalibrationWrite& write : result.differing) words += " " + describeCalibrationWrite(write);
    const std::string still = "still not as written after " + std::to_string(kRestoreTries) + " tries:" + words;
    complain("calibration file %s: %s\n", fileName.c_str(), still.c_str());
    if (silentWords >= kSilentWordsToStop)
        complain("calibration file %s: %s\n", fileName.c_str(), "the camera stopped answering; the rest was not sent");
    if (!sensorOnly && !result.committed)
        complain("calibration file %s: %s\n", fileName.c_str(),
                 "the device information was not committed, so the camera keeps no half-written identity");
    return CalibrationResult::Failed;
}
