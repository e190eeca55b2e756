// Firmware file names: a camera's firmware name (from the network) against the names of a firmware
// folder and of "-u" paths, the kind of upgrade they make, and the ".pof" length of the raw input.
//
// Input: NUL-separated texts: the camera's firmware name, then folder entries.
#include "FuzzInput.h"
#include "procedures/FirmwareFile.h"
#include "procedures/FullUpgrade.h"
#include "flash/FlashProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)flash::pofImageLength(std::span<const uint8_t>(data, size));
    FuzzInput input(data, size);
    const String::String firmwareName(input.text().c_str());
    const String::String prefix = firmwareAliasOf(firmwareName).toUpper();
    FirmwareFiles files;
    while (!input.empty()) {
        const String::String entry(input.text().c_str());
        considerFirmwareFile(entry, prefix, "firmware/", files);
        const String::String fileName = fileNameOf(entry);
        FUZZ_CHECK(fileName.length() <= entry.length());
        (void)firmwareKindOf(fileName);
        (void)belongsToFirmware(fileName, firmwareName);
    }
    const UpgradeCase kind = chooseUpgradeCase(files);
    FUZZ_CHECK(kind != UpgradeCase::Ge2 || files.ge2.length() > 0);
    for (const String::String* path : {&files.bin, &files.xml, &files.pof, &files.srec, &files.ge2})
        FUZZ_CHECK(path->length() == 0 || path->startsWith("firmware/"));
    return 0;
}
