// Calibration files: the camera's device information and sensor calibration data, saved to a file of
// 784 bytes before an upgrade can erase them and written back afterwards.
#pragma once

#include "support/Stringcls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class Camera;
class Surroundings;

inline constexpr size_t kCalibrationFileSize = 784;
using CalibrationRecord = std::array<uint8_t, kCalibrationFileSize>;

enum class CalibrationResult {
    Saved,          // the file was written whole
    AlreadyExists,  // a file of that name was there and is left as it was (the factory state)
    Restored,       // every write of the restore was acknowledged
    Failed,         // nothing saved, nothing restored, or some writes failed; standard error says which
};

// Saves what the camera holds into a new file of that name in the current folder. An existing
// file is never replaced: "\nfactory calibration file already exists\n" is printed instead.
CalibrationResult saveCalibrationFile(Surroundings& around, Camera* camera, String::String fileName);

// Writes the file's data back into the camera: the sensor calibration table, and with sensorOnly
// false the device information too (committed last with 0xA404 := 1). Nothing is written unless
// the file is exactly 784 bytes long. Waits 3 s after closing the session, while the camera stores.
CalibrationResult restoreCalibrationFile(Surroundings& around, Camera* camera, String::String fileName, bool sensorOnly);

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

// The record a file holds: nothing unless it is exactly 784 bytes long.
std::optional<CalibrationRecord> calibrationRecordFrom(std::span<const uint8_t> fileBytes);
// The writes that put a record back, in order.
std::vector<CalibrationWrite> calibrationRestorePlan(const CalibrationRecord& record, bool sensorOnly);

// Where the table of the calibration registers (device/CameraRegisters.h) lies in the file.
inline constexpr size_t kCalibrationTableOffset = 272;
// Entry 2 (0xA808) is never written from the file; every restore writes 0 to it.
inline constexpr int kCalibrationEntryNeverRestored = 2;
