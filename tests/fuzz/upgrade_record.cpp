// An upgrade record read back from the working folder: a file anybody may have edited or damaged. It is
// refused with a reason or read whole, and a record read back writes out as the same text it came from
// once more: nothing in it can add a line or leave the working folder.
#include "FuzzInput.h"
#include "procedures/UpgradeRecord.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    const auto record = parseUpgradeRecord(text, reason);
    FUZZ_CHECK(record.has_value() || !reason.empty());
    if (!record) return 0;
    for (const std::string* name : {&record->srec, &record->pof, &record->xml, &record->calibration})
        FUZZ_CHECK(!name->empty() && name->find_first_of("/\\:") == std::string::npos && *name != "..");
    const std::string written = formatUpgradeRecord(*record);
    std::string again;
    const auto back = parseUpgradeRecord(written, again);
    FUZZ_CHECK(back.has_value() && *back == *record);
    // What a record keeps of its camera always fits that camera.
    FUZZ_CHECK(lastingTraitDifference(record->lasting, record->lasting, std::nullopt).empty());
    FUZZ_CHECK(isUpgradeRecordFileName(upgradeRecordFileName(record->mac)));
    return 0;
}
