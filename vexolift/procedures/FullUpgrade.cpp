// The full upgrade of a camera from a firmware folder: what the camera and the folder say is gathered, the
// preparation decides, and one short loop runs the plan; an upgrade interrupted after the camera lost its
// identity is finished from its record.
#include "procedures/FullUpgrade.h"

#include "device/CameraContainer.h"
#include "platform/Directory.h"
#include "procedures/Calibration.h"
#include "procedures/FileChecks.h"
#include "procedures/FirmwareFile.h"
#include "procedures/IpForcing.h"
#include "procedures/LastingTraits.h"
#include "procedures/Procedures.h"
#include "procedures/Surroundings.h"
#include "procedures/UpgradePreparation.h"
#include "procedures/UpgradeRecord.h"
#include "procedures/UpgradeRun.h"
#include "support/ConsoleText.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// True when the file is there with exactly the size of a calibration file.
bool wholeCalibrationFile(const std::string& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    return !error && size == kCalibrationFileSize;
}

// The camera of the list with this model name and MAC text, after a discovery that may have replaced its object.
Camera* findInList(const CameraVector& cameras, const String::String& modelName, const String::String& macText) {
    return firstCameraWhere(cameras, [&](Camera* candidate) {
        return modelName == candidate->getModelName() && macText == candidate->getMACAddress();
    });
}

std::vector<SeenCamera> seenOnTheNetwork(const CameraVector& cameras) {
    std::vector<SeenCamera> network;
    for (int i = 0; i < cameras.size(); ++i) network.push_back({cameras.at(i)->getModelName(), cameras.at(i)->getMACAddress()});
    return network;
}

// Runs a plan on the camera to its end and says how it went.
UpgradeOutcome runPlan(PlanRun& run, const std::vector<PlanStep>& plan, UpgradeOutcome outcome, const char* action,
                       const std::string& folder) {
    HistoryEntry entry(run.around, run.camera, action, folder);
    run.run(plan);
    run.settleRecord();
    entry.finish(run.stopped ? "stopped" : run.succeeded ? "done" : "failed");
    if (!run.stopped) printOut("\n");
    outcome.camera = run.camera;
    outcome.succeeded = run.succeeded;
    return outcome;
}

// The folder's entries, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> entriesOf(const std::string& folder) {
    std::vector<std::string> entries;
    if (!platform::listDirectory(folder, entries)) return std::nullopt;
    return entries;
}

// What an erase left on the camera, read just now; nothing when no session could be opened.
std::optional<LastingTraits> lastingTraitsOf(Surroundings& around, Camera* camera) {
    const OpenedSession session = around.open(camera);
    if (!session) return std::nullopt;
    return readLastingTraits(*session.session);
}

// Where the resume takes its files from, said on standard error; false (with the refusal printed as
// programming the file would) when a file of its plan is in neither folder: nothing is written, the record
// stays.
bool findResumeFiles(const UpgradeRecord& record, const std::string& directory, FirmwareFiles& files) {
    const ResumeFiles resume = resumeFiles(record, directory, entriesOf(withPathSeparator(record.folder)),
                                           entriesOf(withPathSeparator(directory)));
    if (resume.folderDiffers)
        tell("the interrupted upgrade takes its files from the folder it started with, %s, not from %s\n",
             printable(record.folder).c_str(), printable(withPathSeparator(directory)).c_str());
    for (const std::string& name : resume.fromGiven)
        tell("%s is no longer in %s: taking it from %s\n", printable(name).c_str(), printable(record.folder).c_str(),
             printable(withPathSeparator(directory)).c_str());
    if (resume.missing.empty()) {
        files = resume.files;
        return true;
    }
    printOutf("programming %s\n", printable(resume.missing).c_str());
    printResultMessage(ResultFileNotFound);
    tell("%s is in neither %s nor %s; nothing was changed and %s stays for the next run\n",
         printable(resume.missing).c_str(), printable(record.folder).c_str(),
         printable(withPathSeparator(directory)).c_str(), upgradeRecordFileName(record.mac).c_str());
    printOut("\n");
    return false;
}

// A camera that shows the placeholder MAC text: its upgrade was interrupted after the camera lost its
// identity. We finish it from the one record that can be its own, or refuse without touching anything.
UpgradeOutcome finishInterruptedUpgrade(Surroundings& around, Camera* camera, const std::string& directory) {
    UpgradeOutcome outcome;
    outcome.refused = true;
    const String::String modelName(camera->getModelName());
    around.discover();
    camera = findInList(around.cameras(), modelName, kPlaceholderMACText);
    outcome.camera = camera;

    // Which record is the camera's is decided on what the camera shows now.
    LastingTraits shown;
    if (camera != nullptr) {
        const std::optional<LastingTraits> read = lastingTraitsOf(around, camera);
        if (!read) {
            printOut("connect failed\n");
            tell("the camera could not be asked which upgrade record is its own; nothing was changed\n");
            return outcome;
        }
        shown = *read;
    }
    const RecordChoice choice =
        chooseUpgradeRecord(modelName.c_str(), seenOnTheNetwork(around.cameras()), shown, findUpgradeRecords("."));
    if (choice.refusal != RecordRefusal::None) {
        printOut("\nCamera without serial number in network, can not proceed\n");
        switch (choice.refusal) {
            case RecordRefusal::CameraGone:
                tell("the camera no longer answers with the MAC address %s\n", kPlaceholderMACText);
                break;
            case RecordRefusal::SeveralPlaceholders:
                tell("%d cameras show the MAC address %s and cannot be told apart: connect them one at a time to "
                     "finish each one's upgrade\n",
                     choice.placeholders, kPlaceholderMACText);
                break;
            case RecordRefusal::NoneFits:
                tell("the camera (%s) lost its MAC address and serial number, and no upgrade record in this folder "
                     "fits it\n",
                     printable(modelName.c_str()).c_str());
                break;
            case RecordRefusal::SeveralFit:
            case RecordRefusal::None:
                tell("%d upgrade records in this folder fit the camera (%s); the program does not guess between "
                     "them\n",
                     choice.fitting, printable(modelName.c_str()).c_str());
                break;
        }
        for (const std::string& line : choice.lines) tell("  %s\n", line.c_str());
        return outcome;
    }

    const UpgradeRecord& record = *choice.record;
    tell("finishing the interrupted upgrade of %s (%s, serial number \"%s\") from %s\n", record.mac.c_str(),
         printable(record.model).c_str(), printable(record.serial).c_str(), upgradeRecordFileName(record.mac).c_str());
    if (!wholeCalibrationFile(record.calibration)) {
        printOut("\ncalibration file missing, can not proceed\n");
        tell("%s is not here or not whole\n", printable(record.calibration).c_str());
        return outcome;
    }
    // The record stays: once the files are there and sound again, the same command finishes the upgrade.
    FirmwareFiles files;
    if (!findResumeFiles(record, directory, files)) return outcome;
    if (refuseDamagedFile(resumePlan(record.progress), files)) return outcome;
    outcome.refused = false;
    outcome.resumedMAC = record.mac;
    outcome.resumedSerial = record.serial;
    PlanRun run{around, camera, files, record.calibration, record};
    return runPlan(run, resumePlan(record.progress), outcome, "upgrade resumed", record.folder);
}

// The record of this very camera (its own MAC address and serial number) that says only its restore is left:
// the images took effect in an earlier run, and words of the restore did not read back as written.
std::optional<UpgradeRecord> pendingRestoreOf(Camera* camera) {
    for (const FoundRecord& found : findUpgradeRecords(".")) {
        if (!found.record || !restorePending(found.record->progress)) continue;
        const UpgradeRecord& record = *found.record;
        if (record.mac == camera->getMACAddress() && record.serial == camera->getSerialNumber() &&
            std::string(camera->getModelName()).compare(0, record.model.size(), record.model) == 0 && !record.model.empty())
            return record;
    }
    return std::nullopt;
}

// Makes the pending restore again (and only it, with the descriptor file that follows it): the images are
// stored and in effect.
UpgradeOutcome finishPendingRestore(Surroundings& around, Camera* camera, const UpgradeRecord& record,
                                    const std::string& directory) {
    UpgradeOutcome outcome;
    outcome.camera = camera;
    tell("the restore of the upgrade of %s is not finished: making it again from %s as %s says\n", record.mac.c_str(),
         printable(record.calibration).c_str(), upgradeRecordFileName(record.mac).c_str());
    if (!wholeCalibrationFile(record.calibration)) {
        outcome.refused = true;
        printOut("\ncalibration file missing, can not proceed\n");
        tell("%s is not here or not whole\n", printable(record.calibration).c_str());
        return outcome;
    }
    // Its files as a resume finds them: from the record's folder, or under the same name from the one given.
    FirmwareFiles files;
    if (!findResumeFiles(record, directory, files) || refuseDamagedFile(resumePlan(record.progress), files)) {
        outcome.refused = true;
        return outcome;
    }
    outcome.resumedMAC = record.mac;
    outcome.resumedSerial = record.serial;
    PlanRun run{around, camera, files, record.calibration, record};
    return runPlan(run, resumePlan(record.progress), outcome, "upgrade resumed", record.folder);
}

// Says why a prepared upgrade does not start; true when it does.
bool starts(const PreparedUpgrade& prepared, UpgradeOutcome& outcome) {
    switch (prepared.refusal) {
        case UpgradeRefusal::None: return true;
        case UpgradeRefusal::FolderMissing:
            printOut("directory doesn't exist\n");
            printOut("\n");
            return false;
        case UpgradeRefusal::NoValidFiles:
            printOut("no valid firmware files found\n");
            printOut("\n");
            break;
        case UpgradeRefusal::BadFile:
            printOutf("programming %s\n", prepared.badFile.c_str());
            printResultMessage(ResultInvalidFile);
            tell("%s\n", printable(prepared.badReason).c_str());
            tell("the upgrade stops before it changes anything on the camera\n");
            printOut("\n");
            break;
        case UpgradeRefusal::CalibrationMissing: printOut("\ncalibration file missing, can not proceed\n"); break;
    }
    outcome.refused = true;
    return false;
}

}  // namespace

std::optional<String::String> calibrationFileNameFor(const char* modelName, const char* serialNumber) {
    std::string name = String::Printf("%s_%s.conf", modelName, serialNumber).toLower().c_str();
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    // The name stands alone: no folder, no way up.
    if (name.empty() || name == "." || name == ".." || std::filesystem::path(name).has_parent_path() ||
        std::filesystem::path(name).filename() != name)
        return std::nullopt;
    return String::String(name.c_str());
}

bool placeholderMACAbsent(Surroundings& around) {
    around.discover();
    return firstCameraWhere(around.cameras(), [](Camera* camera) { return camera->showsPlaceholderMAC(); }) == nullptr;
}

UpgradeOutcome fullUpgrade(Surroundings& around, Camera* camera, String::String directory) {
    UpgradeOutcome outcome;
    outcome.camera = camera;
    if (camera == nullptr) {
        printOut("nothing selected\n");
        return outcome;
    }
    printOut("full upgrade\n");

    if (!isInAdapterSubnet(camera)) {
        printOut("\ninvalid network settings - forcing ip\n");
        const bool forced = forceFreeAddress(around, camera);
        printOut(forced ? "successful\n" : "failed\n\nabort\n");
        if (!forced) return outcome;
    }

    UpgradeFacts facts;
    facts.directory = directory.c_str();
    {
        const OpenedSession session = around.open(camera);
        if (!session) {
            printOut("connect failed\n");
            return outcome;
        }
        facts.firmwareName = session->firmwareName();
    }

    // A camera that lost its identity is never the source of a calibration file: the file would hold
    // the erased state, under a name that no longer says whose it is.
    if (camera->showsPlaceholderMAC()) return finishInterruptedUpgrade(around, camera, facts.directory);
    if (const std::optional<UpgradeRecord> pending = pendingRestoreOf(camera))
        return finishPendingRestore(around, camera, *pending, facts.directory);

    // The calibration file first, on every run that gets this far: it is what brings a camera's
    // identity back should the upgrade erase it.
    bool succeeded = true;
    const std::optional<String::String> calibrationFileName =
        calibrationFileNameFor(camera->getModelName(), camera->getSerialNumber());
    if (calibrationFileName) {
        if (saveCalibrationFile(around, camera, *calibrationFileName) == CalibrationResult::Failed) succeeded = false;
    } else {
        tell("calibration file not written: the camera's model name and serial number make no file name\n");
        succeeded = false;
    }

    std::vector<std::string> entries;
    if (platform::listDirectory(withPathSeparator(facts.directory), entries)) facts.entries = std::move(entries);
    facts.calibrationWhole = calibrationFileName && wholeCalibrationFile(calibrationFileName->c_str());
    // Every file of the upgrade is read whole and judged before the camera is touched.
    const std::vector<FileVerdict> verdicts = checkFirmwareFiles(upgradeFilesToCheck(facts));
    const PreparedUpgrade prepared = prepareUpgrade(facts, verdicts);

    if (prepared.release.releases.size() > 1) {
        std::string all;
        for (const std::string& name : prepared.release.releases) all += (all.empty() ? "" : ", ") + name;
        tell("the firmware folder holds %d releases for %s (%s): taking %s\n",
             static_cast<int>(prepared.release.releases.size()), printable(prepared.prefix).c_str(),
             printable(all).c_str(), printable(prepared.release.release).c_str());
    }
    if (!starts(prepared, outcome)) return outcome;

    PlanRun run{around, camera, prepared.release.files, calibrationFileName ? calibrationFileName->c_str() : "",
                std::nullopt};
    run.succeeded = succeeded;
    if (prepared.kind == UpgradeCase::SrecPofXml) {
        outcome.refused = true;
        // The discovery may destroy our camera's object and make another for it: from here on we follow
        // the camera, by its model name and MAC text, not the object.
        const String::String modelName(camera->getModelName());
        const String::String macText(camera->getMACAddress());
        // Beside other cameras: from the check on, this camera may lose its identity at its next restart.
        around.takeTurn(TurnKind::EraseWindow);
        const bool noPlaceholder = placeholderMACAbsent(around);
        camera = findInList(around.cameras(), modelName, macText);
        outcome.camera = camera;
        if (!noPlaceholder) {
            printOut("\nCamera without serial number in network, can not proceed\n");
            return outcome;
        }
        if (camera == nullptr) {
            printOut("connect failed\n");
            outcome.refused = false;
            return outcome;
        }
        // What an erase will leave on the camera, so that the next run can tell it from another of its model.
        const std::optional<LastingTraits> lasting = lastingTraitsOf(around, camera);
        if (!lasting) {
            printOut("connect failed\n");
            outcome.refused = false;
            return outcome;
        }
        // Before the first reboot: should the run end while the camera has no identity, the next one finds
        // here who it was and what it gets.
        UpgradeRecord record{camera->getModelName(), camera->getMACAddress(), camera->getSerialNumber(),
                             camera->getCurrentIPAddressText(), prepared.directory,
                             fileNameOf(prepared.release.files.srec).c_str(), fileNameOf(prepared.release.files.pof).c_str(),
                             fileNameOf(prepared.release.files.xml).c_str(), run.calibrationFile, UpgradeProgress::Started,
                             *lasting};
        std::string reason;
        if (!writeUpgradeRecord(record, reason)) {
            printOut(("\nupgrade record " + upgradeRecordFileName(record.mac) + " could not be written, can not proceed\n").c_str());
            tell("the upgrade record %s could not be written: %s; nothing was changed on the camera\n",
                 upgradeRecordFileName(record.mac).c_str(), printable(reason).c_str());
            return outcome;
        }
        outcome.refused = false;
        run.camera = camera;
        run.record = record;
    }
    return runPlan(run, prepared.plan, outcome, "upgrade", prepared.directory);
}
