// A calibration file read back for a restore: refused unless it is a whole record, and every write
// of its plan stays inside the record and inside the camera's calibration and device registers.
#include "FuzzInput.h"
#include "procedures/Calibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto record = calibrationRecordFrom(std::span<const uint8_t>(data, size));
    FUZZ_CHECK(record.has_value() == (size == kCalibrationFileSize));
    if (!record) return 0;
    for (bool sensorOnly : {true, false}) {
        for (const CalibrationWrite& write : calibrationRestorePlan(*record, sensorOnly)) {
            FUZZ_CHECK(size_t{write.offset} + write.size <= kCalibrationFileSize);
            FUZZ_CHECK((write.address >= 0xA800 && write.address <= 0xA8FC) ||
                       (!sensorOnly && write.address >= 0xA404 && write.address < 0xA520));
            FUZZ_CHECK(write.address != 0xA808 || write.value == 0);
        }
    }
    return 0;
}
