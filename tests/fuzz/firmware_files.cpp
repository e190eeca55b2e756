// Firmware file names: a camera's firmware name (from the network) against the names of a firmware
// folder and of "-u" paths, the release chosen among them, the kind of upgrade it makes and the upgrade
// prepared from them, and the ".pof" length of the raw input.
//
// Input: NUL-separated texts: the camera's firmware name, then folder entries.
#include "FuzzInput.h"
#include "procedures/FirmwareFile.h"
#include "procedures/UpgradePreparation.h"
#include "flash/FlashProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)flash::pofImageLength(std::span<const uint8_t>(data, size));
    FuzzInput input(data, size);
    const String::String firmwareName(input.text().c_str());
    const String::String prefix = firmwareAliasOf(firmwareName).toUpper();
    FirmwareFiles files;
    std::vector<std::string> entries;
    while (!input.empty()) {
        entries.push_back(input.text().c_str());
        const String::String entry(entries.back().c_str());
        considerFirmwareFile(entry, prefix, "firmware/", files);
        const String::String fileName = fileNameOf(entry);
        FUZZ_CHECK(fileName.length() <= entry.length());
        (void)firmwareKindOf(fileName);
        (void)belongsToFirmware(fileName, firmwareName);
    }
    // Every file of the chosen release is an entry of that release; none comes from another.
    const ReleaseChoice release = chooseRelease(entries, prefix, "firmware/");
    for (const String::String* path : {&release.files.bin, &release.files.xml, &release.files.pof,
                                       &release.files.srec, &release.files.ge2}) {
        if (path->length() == 0) continue;
        const std::string entry = path->substring(9).c_str();
        FUZZ_CHECK(String::String(releaseOf(entry).c_str()).toUpper() == String::String(release.release.c_str()).toUpper());
    }
    FUZZ_CHECK(release.releases.empty() == release.release.empty());
    const UpgradeCase kind = chooseUpgradeCase(files);
    FUZZ_CHECK(kind != UpgradeCase::Ge2 || files.ge2.length() > 0);
    for (const String::String* path : {&files.bin, &files.xml, &files.pof, &files.srec, &files.ge2})
        FUZZ_CHECK(path->length() == 0 || path->startsWith("firmware/"));
    // The upgrade prepared from the same entries programs only files of the chosen release, each checked.
    UpgradeFacts facts{firmwareName.c_str(), "firmware", entries, true};
    const std::vector<String::String> toCheck = upgradeFilesToCheck(facts);
    const PreparedUpgrade prepared = prepareUpgrade(facts, std::vector<FileVerdict>(toCheck.size()));
    FUZZ_CHECK((prepared.refusal == UpgradeRefusal::None) == !prepared.plan.empty());
    FUZZ_CHECK(prepared.kind == chooseUpgradeCase(prepared.release.files));
    for (const String::String& path : toCheck) FUZZ_CHECK(String::String(releaseOf(path.c_str()).c_str()).length() > 0);
    return 0;
}
