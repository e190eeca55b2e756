// The decisions of a full upgrade, apart from the camera.
#include "procedures/UpgradePreparation.h"

#include "device/CameraContainer.h"
#include "platform/Paths.h"
#include "procedures/FirmwareFile.h"
#include "support/ConsoleText.h"

#include <algorithm>

namespace {

// Shared by the check list and the preparation, so verdicts line up with the files they judge.
struct Offer {
    std::string directory, prefix;
    ReleaseChoice release;
    UpgradeCase kind = UpgradeCase::None;
};

// What the folder offers the camera: the newest release of its files and the upgrade they make.
Offer offerFor(const UpgradeFacts& facts) {
    Offer offer;
    offer.directory = withPathSeparator(facts.directory);
    offer.prefix = firmwareAliasOf(facts.firmwareName.c_str()).toUpper().c_str();
    // Without a folder listing the offer keeps only the folder and prefix: kind stays None, so
    // upgradeFilesToCheck yields no files and prepareUpgrade refuses with FolderMissing.
    if (!facts.entries) return offer;
    offer.release = chooseRelease(*facts.entries, offer.prefix.c_str(), offer.directory.c_str());
    offer.kind = chooseUpgradeCase(offer.release.files);
    return offer;
}

// Only Program steps count, in plan order: Ge2 gives one file, BinAndXml the .bin then the
// descriptor file, SrecPofXml the .srec, .pof and descriptor file.
std::vector<String::String> filesInOrder(const std::vector<PlanStep>& plan, const FirmwareFiles& files) {
    std::vector<String::String> inOrder;
    for (const PlanStep& step : plan)
        if (step.kind == StepKind::Program) inOrder.push_back(stepFile(step, files));
    return inOrder;
}

// A record file and what it is to the camera that lost its identity, for the list on standard error.
std::string describeRecord(const FoundRecord& found, const std::string& misfit) {
    // The reason may quote the file's own bytes.
    if (!found.record) return found.fileName + ": cannot be read (" + printable(found.problem) + ")";
    const UpgradeRecord& r = *found.record;
    const std::string text = found.fileName + ": " + printable(r.model) + " " + r.mac + " serial number \"" +
                             printable(r.serial) + "\", " + printable(r.srec) + " " + printable(r.pof) + " " +
                             printable(r.xml) + " - ";
    // Only an empty misfit counts as a fit in chooseUpgradeRecord.
    if (misfit.empty()) return text + "fits";
    return text + misfit;
}

// Why the record cannot be the camera's; "" when it can.
std::string misfitOf(const FoundRecord& found, const std::string& model, const std::vector<SeenCamera>& network,
                     const LastingTraits& camera) {
    // The first failing check names the misfit; a MAC on the network belongs to a camera still
    // there.
    if (!found.record) return "unreadable";
    const UpgradeRecord& r = *found.record;
    for (const SeenCamera& seen : network)
        if (seen.mac == r.mac) return "that camera is on the network";
    if (!recordMatches(r, model, network)) return "another model";
    return lastingTraitDifference(r.lasting, camera, found.savedTable);
}

// A folder that could not be listed counts as holding no file at all.
bool listed(const std::optional<std::vector<std::string>>& entries, const std::string& name) {
    return entries && std::find(entries->begin(), entries->end(), name) != entries->end();
}

}  // namespace

// Adds the separator only when missing, so applying it twice changes nothing; an empty folder
// becomes the separator alone.
std::string withPathSeparator(const std::string& folder) {
    return !folder.empty() && folder.back() == platform::pathSeparator() ? folder : folder + platform::pathSeparator();
}

std::vector<String::String> upgradeFilesToCheck(const UpgradeFacts& facts) {
    const Offer offer = offerFor(facts);
    return filesInOrder(upgradePlan(offer.kind), offer.release.files);
}

PreparedUpgrade prepareUpgrade(const UpgradeFacts& facts, std::span<const FileVerdict> verdicts) {
    const Offer offer = offerFor(facts);
    PreparedUpgrade prepared;
    prepared.directory = offer.directory;
    prepared.prefix = offer.prefix;
    prepared.release = offer.release;
    prepared.kind = offer.kind;
    // Refusals are checked in a fixed order: folder, files, each file's verdict, calibration. A
    // refused result still carries folder, prefix, release and kind, but its plan stays empty.
    if (!facts.entries) {
        prepared.refusal = UpgradeRefusal::FolderMissing;
        return prepared;
    }
    if (offer.kind == UpgradeCase::None) {
        prepared.refusal = UpgradeRefusal::NoValidFiles;
        return prepared;
    }
    const std::vector<PlanStep> plan = upgradePlan(offer.kind);
    const std::vector<String::String> files = filesInOrder(plan, offer.release.files);
    // The first file without a whole verdict stops the upgrade; with three files and two verdicts,
    // the third is refused as not checked. Verdicts past the file count are ignored.
    for (size_t i = 0; i < files.size(); ++i) {
        const bool checked = i < verdicts.size();
        if (checked && verdicts[i].whole) continue;
        prepared.refusal = UpgradeRefusal::BadFile;
        prepared.badFile = fileNameOf(files[i]).c_str();
        prepared.badReason = checked ? verdicts[i].reason : "not checked";
        return prepared;
    }
    // The .pof image may erase the device information; without the whole file nothing could bring the MAC
    // address and serial number back.
    if (offer.kind == UpgradeCase::SrecPofXml && !facts.calibrationWhole) {
        prepared.refusal = UpgradeRefusal::CalibrationMissing;
        return prepared;
    }
    prepared.plan = plan;
    return prepared;
}

RecordChoice chooseUpgradeRecord(const std::string& model, const std::vector<SeenCamera>& network,
                                 const LastingTraits& camera, const std::vector<FoundRecord>& records) {
    RecordChoice choice;
    bool cameraSeen = false;
    // Only cameras showing the placeholder are counted; the camera counts as seen only when one of
    // them is of the given model.
    for (const SeenCamera& seen : network) {
        if (!isPlaceholderMACText(seen.mac)) continue;
        ++choice.placeholders;
        if (seen.model == model) cameraSeen = true;
    }
    for (const FoundRecord& found : records) {
        const std::string misfit = misfitOf(found, model, network, camera);
        choice.lines.push_back(describeRecord(found, misfit));
        if (!misfit.empty()) continue;
        ++choice.fitting;
        // Keeps the last fitting record; it is reset below unless exactly one fitted.
        choice.record = *found.record;
    }
    // The first matching refusal wins: two placeholder cameras with one fitting record refuse as
    // SeveralPlaceholders, not as a fit.
    if (!cameraSeen)
        choice.refusal = RecordRefusal::CameraGone;
    else if (choice.placeholders > 1)
        choice.refusal = RecordRefusal::SeveralPlaceholders;
    else if (choice.fitting == 0)
        choice.refusal = RecordRefusal::NoneFits;
    else if (choice.fitting > 1)
        choice.refusal = RecordRefusal::SeveralFit;
    if (choice.refusal != RecordRefusal::None) choice.record.reset();
    return choice;
}

ResumeFiles resumeFiles(const UpgradeRecord& record, const std::string& givenFolder,
                        const std::optional<std::vector<std::string>>& recordFolderEntries,
                        const std::optional<std::vector<std::string>>& givenFolderEntries) {
    ResumeFiles resume;
    resume.files = record.files();
    const std::string given = withPathSeparator(givenFolder);
    // Both sides go through withPathSeparator, so a trailing separator alone does not make the
    // folders differ.
    resume.folderDiffers = withPathSeparator(record.folder) != given;
    // Only the .srec, .pof and descriptor file steps of the resume plan are looked at; after
    // PofProgrammed or a pending restore that is the descriptor file alone.
    for (const PlanStep& step : resumePlan(record.progress)) {
        if (step.kind != StepKind::Program) continue;
        const std::string* name = nullptr;
        String::String* path = nullptr;
        switch (step.file) {
            case FileRole::Srec: name = &record.srec, path = &resume.files.srec; break;
            case FileRole::Pof: name = &record.pof, path = &resume.files.pof; break;
            case FileRole::Xml: name = &record.xml, path = &resume.files.xml; break;
            default: continue;
        }
        if (listed(recordFolderEntries, *name)) continue;
        // The given folder is looked in only when it differs; a file in neither folder, or absent
        // with the same folder, sets missing, and only the first such name is kept.
        if (resume.folderDiffers && listed(givenFolderEntries, *name)) {
            *path = (given + *name).c_str();
            resume.fromGiven.push_back(*name);
        } else if (resume.missing.empty()) {
            resume.missing = *name;
        }
    }
    return resume;
}
