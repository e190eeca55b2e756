// Calibration files: the camera's device information and sensor calibration data, saved to a file of
// 784 bytes before an upgrade can erase them and written back afterwards.
#pragma once

#include "support/Stringcls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Camera;
class Surroundings;

inline constexpr size_t kCalibrationFileSize = 784;
using CalibrationRecord = std::array<uint8_t, kCalibrationFileSize>;

enum class CalibrationResult {
    Saved,          // the file was written whole
    AlreadyExists,  // a file of that name was there and is left as it was (the factory state)
    Restored,       // every write of the restore was read back as written (or, where nothing can be read
                    // back, acknowledged)
    Failed,         // nothing saved, nothing restored, or some words differ; standard error says which
};

class CameraSession;

// Saves what the camera holds into a new file of that name in the current folder. An existing
// file is never replaced: "\nfactory calibration file already exists\n" is printed instead.
CalibrationResult saveCalibrationFile(Surroundings& around, Camera* camera, String::String fileName);

// The layout of the file, for tests and tools: where each value the camera gives lies.
struct CalibrationField {
    uint32_t address;
    uint16_t offset;
    uint16_t size;  // 4: a register, stored least significant byte first; else a memory block
};

// The device-information area in the order it is saved; memory 0xA470-0xA4FF is saved but never
// written back.
extern const std::array<CalibrationField, 15> kCalibrationSaveOrder;
// The device information in the order a full restore writes it.
extern const std::array<CalibrationField, 11> kCalibrationRestoreOrder;

// One write of a restore: a register (size 4) given its value, or a block of the record's bytes.
struct CalibrationWrite {
    uint32_t address;
    uint16_t offset;
    uint16_t size;
    uint32_t value;
    bool operator==(const CalibrationWrite&) const = default;
};

// What a restore left on the camera.
struct RestoreReport {
    bool opened = false;                     // the file was whole and the camera took a session
    std::vector<CalibrationWrite> differing;  // writes that still did not read back as written after every try
    bool committed = false;                  // the device information was committed (0xA404 := 1)
};

// Writes the file's data back into the camera: the sensor calibration table, and with sensorOnly
// false the device information too (committed last with 0xA404 := 1). Nothing is written unless
// the file is exactly 784 bytes long. Every write is read back; one that does not read back as written
// is made again, up to kRestoreTries times in all. The device information is committed only when all of
// it read back as written: a half-written identity in flash would be a camera nobody recognises. Waits
// 3 s after closing the session, while the camera stores. report, when given, tells what stayed wrong.
CalibrationResult restoreCalibrationFile(Surroundings& around, Camera* camera, String::String fileName, bool sensorOnly,
                                         RestoreReport* report = nullptr);

inline constexpr int kRestoreTries = 3;

// The record a file holds: nothing unless it is exactly 784 bytes long.
std::optional<CalibrationRecord> calibrationRecordFrom(std::span<const uint8_t> fileBytes);
// The writes that put a record back, in order.
std::vector<CalibrationWrite> calibrationRestorePlan(const CalibrationRecord& record, bool sensorOnly);

// Whether a restore's write can be checked by reading it back: not the commit, and not entry 2, which
// every restore writes 0 and the camera keeps as it likes.
bool readsBack(const CalibrationWrite& write);
// Reads back what the restore of the record writes (the words readsBack takes) and returns the writes
// whose words differ, or could not be read.
std::vector<CalibrationWrite> differingCalibrationWords(CameraSession& session, const CalibrationRecord& record,
                                                        bool sensorOnly);
// The record of a calibration file, or nothing (reason says why: missing, shorter or longer than 784 bytes).
std::optional<CalibrationRecord> readCalibrationFile(const char* fileName, std::string& reason);
// "0xA814" for a register, "0xA424-0xA463" for a block.
std::string describeCalibrationWrite(const CalibrationWrite& write);

// Where the table of the calibration registers (device/CameraRegisters.h) lies in the file.
inline constexpr size_t kCalibrationTableOffset = 272;
// Entry 2 (0xA808) is never written from the file; every restore writes 0 to it.
inline constexpr int kCalibrationEntryNeverRestored = 2;
