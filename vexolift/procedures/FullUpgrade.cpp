// The full upgrade of a camera from a firmware folder: what it finds there decides the plan, and one
// short loop runs the plan; an upgrade interrupted after the camera lost its identity is finished from
// its record.
#include "procedures/FullUpgrade.h"

#include "device/CameraContainer.h"
#include "platform/Directory.h"
#include "platform/Paths.h"
#include "procedures/Calibration.h"
#include "procedures/FileChecks.h"
#include "procedures/FirmwareFile.h"
#include "procedures/IpForcing.h"
#include "procedures/Procedures.h"
#include "procedures/Surroundings.h"
#include "procedures/UpgradeRecord.h"
#include "procedures/UpgradeRun.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"

#include <cstdio>
#include <filesystem>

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

// What a record is to the camera that lost its identity, for the list on standard error.
std::string describeRecord(const FoundRecord& found, const std::string& model, const std::vector<SeenCamera>& network,
                           bool& fits) {
    fits = false;
    if (!found.record) return found.fileName + ": cannot be read (" + found.problem + ")";
    const UpgradeRecord& r = *found.record;
    std::string text = found.fileName + ": " + printable(r.model) + " " + r.mac + " serial number \"" +
                       printable(r.serial) + "\", " + printable(r.srec) + " " + printable(r.pof) + " " +
                       printable(r.xml) + " - ";
    fits = recordMatches(r, model, network);
    if (fits) return text + "fits";
    for (const SeenCamera& seen : network)
        if (seen.mac == r.mac) return text + "that camera is on the network";
    return text + "another model";
}

// A camera that shows the placeholder MAC text: its upgrade was interrupted after the camera lost its
// identity. We finish it from the one record that can be its own, or refuse without touching anything.
UpgradeOutcome finishInterruptedUpgrade(Surroundings& around, Camera* camera) {
    UpgradeOutcome outcome;
    outcome.camera = camera;
    outcome.refused = true;
    const String::String modelName(camera->getModelName());
    around.discover();
    camera = findInList(around.cameras(), modelName, kPlaceholderMACText);
    outcome.camera = camera;

    std::vector<SeenCamera> network;
    int placeholders = 0;
    for (int i = 0; i < around.cameras().size(); ++i) {
        Camera* seen = around.cameras().at(i);
        network.push_back({seen->getModelName(), seen->getMACAddress()});
        if (showsPlaceholder(seen)) ++placeholders;
    }
    const std::vector<FoundRecord> records = findUpgradeRecords(".");
    std::vector<const UpgradeRecord*> fitting;
    std::vector<std::string> lines;
    for (const FoundRecord& found : records) {
        bool fits = false;
        lines.push_back(describeRecord(found, modelName.c_str(), network, fits));
        if (fits) fitting.push_back(&*found.record);
    }

    if (camera == nullptr || placeholders != 1 || fitting.size() != 1) {
        printOut("\nCamera without serial number in network, can not proceed\n");
        if (camera == nullptr)
            tell("the camera no longer answers with the MAC address %s\n", kPlaceholderMACText);
        else if (placeholders > 1)
            tell("%d cameras show the MAC address %s and cannot be told apart: connect them one at a time to "
                 "finish each one's upgrade\n",
                 placeholders, kPlaceholderMACText);
        else if (fitting.empty())
            tell("the camera (%s) lost its MAC address and serial number, and no upgrade record in this folder "
                 "fits it\n",
                 printable(modelName.c_str()).c_str());
        else
            tell("%d upgrade records in this folder fit the camera (%s); the program does not guess between them\n",
                 static_cast<int>(fitting.size()), printable(modelName.c_str()).c_str());
        for (const std::string& line : lines) tell("  %s\n", line.c_str());
        return outcome;
    }

    const UpgradeRecord& record = *fitting.front();
    tell("finishing the interrupted upgrade of %s (%s, serial number \"%s\") from %s\n", record.mac.c_str(),
         printable(record.model).c_str(), printable(record.serial).c_str(), upgradeRecordFileName(record.mac).c_str());
    if (!wholeCalibrationFile(record.calibration)) {
        printOut("\ncalibration file missing, can not proceed\n");
        tell("%s is not here or not whole\n", printable(record.calibration).c_str());
        return outcome;
    }
    // The record stays: once the files are sound again, the same command finishes the upgrade.
    if (refuseDamagedFile(resumePlan(record.progress), record.files())) return outcome;
    outcome.refused = false;
    outcome.resumedMAC = record.mac;
    outcome.resumedSerial = record.serial;
    CameraUpgradeSteps steps(around);
    PlanRun run{steps, camera, record.files(), record.calibration, record};
    run.run(resumePlan(record.progress));
    run.settleRecord();
    if (!run.stopped) printOut("\n");
    outcome.camera = run.camera;
    outcome.succeeded = run.succeeded;
    return outcome;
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
    return firstCameraWhere(around.cameras(), showsPlaceholder) == nullptr;
}

UpgradeOutcome fullUpgrade(Surroundings& around, Camera* camera, String::String directory) {
    UpgradeOutcome outcome;
    outcome.camera = camera;
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return outcome;
    }
    std::printf("full upgrade\n");

    if (!isInAdapterSubnet(camera)) {
        printOut("\ninvalid network settings - forcing ip\n");
        const bool forced = forceFreeAddress(camera);
        printOut(forced ? "successful\n" : "failed\n\nabort\n");
        if (!forced) return outcome;
    }

    if (around.open(camera) != 0) {
        printOut("connect failed\n");
        return outcome;
    }
    String::String firmwarePrefix(camera->getFirmwareName());
    around.close(camera);

    // A camera that lost its identity is never the source of a calibration file: the file would hold
    // the erased state, under a name that no longer says whose it is.
    if (showsPlaceholder(camera)) return finishInterruptedUpgrade(around, camera);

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

    firmwarePrefix = firmwareAliasOf(firmwarePrefix).toUpper();
    const char separator[2] = {platform::pathSeparator(), '\0'};
    if (!directory.endsWith(separator)) directory = directory + separator;

    std::vector<std::string> entries;
    if (!platform::listDirectory(directory.c_str(), entries)) {
        printOut("directory doesn't exist\n");
        printOut("\n");
        return outcome;
    }
    const ReleaseChoice release = chooseRelease(entries, firmwarePrefix, directory);
    if (release.releases.size() > 1) {
        std::string all;
        for (const std::string& name : release.releases) all += (all.empty() ? "" : ", ") + name;
        tell("the firmware folder holds %d releases for %s (%s): taking %s\n", static_cast<int>(release.releases.size()),
             printable(firmwarePrefix.c_str()).c_str(), printable(all).c_str(), printable(release.release).c_str());
    }

    const UpgradeCase kind = chooseUpgradeCase(release.files);
    if (kind == UpgradeCase::None) {
        printOut("no valid firmware files found\n");
        printOut("\n");
        outcome.refused = true;
        return outcome;
    }
    // Every file of the upgrade is read whole and found sound before the camera is touched.
    if (refuseDamagedFile(upgradePlan(kind), release.files)) {
        outcome.refused = true;
        return outcome;
    }
    CameraUpgradeSteps steps(around);
    PlanRun run{steps, camera, release.files, calibrationFileName ? calibrationFileName->c_str() : "", std::nullopt};
    if (kind == UpgradeCase::SrecPofXml) {
        outcome.refused = true;
        // The .pof image may erase the device information; without the whole file nothing could bring
        // the MAC address and serial number back.
        if (!calibrationFileName || !wholeCalibrationFile(run.calibrationFile)) {
            printOut("\ncalibration file missing, can not proceed\n");
            return outcome;
        }
        // The discovery may destroy our camera's object and make another for it: from here on we follow
        // the camera, by its model name and MAC text, not the object.
        const String::String modelName(camera->getModelName());
        const String::String macText(camera->getMACAddress());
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
        // Before the first reboot: should the run end while the camera has no identity, the next one finds
        // here who it was and what it gets.
        UpgradeRecord record{camera->getModelName(), camera->getMACAddress(), camera->getSerialNumber(),
                             camera->getCurrentIPAddressText(), directory.c_str(), fileNameOf(release.files.srec).c_str(),
                             fileNameOf(release.files.pof).c_str(), fileNameOf(release.files.xml).c_str(),
                             run.calibrationFile, UpgradeProgress::Started};
        std::string reason;
        if (!writeUpgradeRecord(record, reason)) {
            printOut("\ncalibration file missing, can not proceed\n");
            tell("the upgrade record %s could not be written: %s\n", upgradeRecordFileName(record.mac).c_str(),
                 reason.c_str());
            return outcome;
        }
        outcome.refused = false;
        run.camera = camera;
        run.record = record;
    }
    run.succeeded = succeeded;
    run.run(upgradePlan(kind));
    run.settleRecord();
    if (!run.stopped) printOut("\n");
    outcome.camera = run.camera;
    outcome.succeeded = run.succeeded;
    return outcome;
}
