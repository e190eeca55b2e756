// The full upgrade of a camera from a firmware folder.
#include "procedures/FullUpgrade.h"

#include "device/CameraContainer.h"
#include "platform/Directory.h"
#include "platform/Paths.h"
#include "procedures/Calibration.h"
#include "procedures/FirmwareFile.h"
#include "procedures/IpForcing.h"
#include "procedures/Procedures.h"
#include "support/StatusLine.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr uint32_t kDescriptorSettleMilliseconds = 5000;

// The prefix of an entry name: cut at its last "_", twice (the whole text where there is none).
String::String cutAtLastUnderscore(const String::String& text) {
    const int at = text.rfind("_");
    return at >= 0 ? text.substring(0, at) : text;
}

void print(const char* text) {
    StatusLine::console().clear();
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The numbered steps of one upgrade, shown in front of the status line while they run.
class Steps {
public:
    explicit Steps(int total) : total_(total) {}
    StatusContext begin(const std::string& what) {
        return StatusContext(std::to_string(++done_) + "/" + std::to_string(total_) + " " + what);
    }

private:
    int total_;
    int done_ = 0;
};

// True when the file is there with exactly the size of a calibration file.
bool wholeCalibrationFile(const String::String& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(name.c_str(), error);
    return !error && size == kCalibrationFileSize;
}

// A step that programs one file: its result decides whether the upgrade still counts as done.
bool program(Camera* camera, const String::String& path) { return programFirmwareFile(camera, path, false) == 0; }

}  // namespace

void considerFirmwareFile(const String::String& entry, const String::String& prefix, const String::String& directory,
                          FirmwareFiles& files) {
    if (!(cutAtLastUnderscore(cutAtLastUnderscore(entry)).toUpper() == prefix)) return;
    const String::String lower = entry.toLower();
    const String::String path = directory + entry;
    if (lower.endsWith(".bin")) files.bin = path;
    else if (lower.endsWith(".xml")) files.xml = path;
    else if (lower.endsWith(".pof")) files.pof = path;
    else if (lower.endsWith(".srec")) files.srec = path;
    else if (lower.endsWith(".ge2")) files.ge2 = path;
}

UpgradeCase chooseUpgradeCase(const FirmwareFiles& files) {
    if (files.ge2.length() > 0) return UpgradeCase::Ge2;
    if (files.xml.length() > 0 && files.bin.length() > 0) return UpgradeCase::BinAndXml;
    if (files.xml.length() > 0 && files.pof.length() > 0 && files.srec.length() > 0) return UpgradeCase::SrecPofXml;
    return UpgradeCase::None;
}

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

bool placeholderMACAbsent() {
    cameraContainer->discover();
    for (int i = 0; i < cameraContainer->cameras.size(); ++i)
        if (String::String(cameraContainer->cameras.at(i)->getMACAddress()) == kPlaceholderMACText) return false;
    return true;
}

UpgradeOutcome fullUpgrade(Camera* camera, String::String directory) {
    UpgradeOutcome outcome{camera, false};
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return outcome;
    }
    std::printf("full upgrade\n");

    if (!isInAdapterSubnet(camera)) {
        print("\ninvalid network settings - forcing ip\n");
        const bool forced = forceFreeAddress(camera);
        print(forced ? "successful\n" : "failed\n\nabort\n");
        if (!forced) return outcome;
    }

    if (openCameraSession(camera) != 0) {
        print("connect failed\n");
        return outcome;
    }
    String::String firmwarePrefix(camera->getFirmwareName());
    camera->close();

    // The calibration file first, on every run that gets this far: it is what brings a camera's
    // identity back should the upgrade erase it.
    bool succeeded = true;
    const std::optional<String::String> calibrationFileName =
        calibrationFileNameFor(camera->getModelName(), camera->getSerialNumber());
    if (calibrationFileName) {
        if (saveCalibrationFile(camera, *calibrationFileName) == CalibrationResult::Failed) succeeded = false;
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "calibration file not written: the camera's model name and serial number make no file name\n");
        succeeded = false;
    }

    firmwarePrefix = firmwareAliasOf(firmwarePrefix).toUpper();
    const char separator[2] = {platform::pathSeparator(), '\0'};
    if (!directory.endsWith(separator)) directory = directory + separator;

    FirmwareFiles files;
    std::vector<std::string> entries;
    if (!platform::listDirectory(directory.c_str(), entries)) {
        print("directory doesn't exist\n");
        print("\n");
        return outcome;
    }
    for (const std::string& entry : entries) considerFirmwareFile(entry.c_str(), firmwarePrefix, directory, files);

    // Every reboot's camera is the one the later steps use.
    switch (chooseUpgradeCase(files)) {
        case UpgradeCase::Ge2: {
            Steps steps(3);
            bool rebooted = false;
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, String::String(), &rebooted);
            }
            print("\n");
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.ge2).c_str()));
                succeeded = program(camera, files.ge2) && succeeded && rebooted;
            }
            print("\n");
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, String::String(), &rebooted);
            }
            print("\n");
            succeeded = succeeded && rebooted;
            break;
        }
        case UpgradeCase::BinAndXml: {
            Steps steps(4);
            bool rebooted = false;
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, String::String(), &rebooted);
            }
            print("\n");
            succeeded = succeeded && rebooted;
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.bin).c_str()));
                succeeded = program(camera, files.bin) && succeeded;
            }
            print("\n");
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, String::String(), &rebooted);
            }
            print("\n");
            succeeded = succeeded && rebooted;
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.xml).c_str()));
                succeeded = program(camera, files.xml) && succeeded;
            }
            print("\n");
            break;
        }
        case UpgradeCase::SrecPofXml: {
            // The .pof image may erase the device information; without the whole file nothing
            // could bring the MAC address and serial number back.
            if (!calibrationFileName || !wholeCalibrationFile(*calibrationFileName)) {
                print("\ncalibration file missing, can not proceed\n");
                return outcome;
            }
            // The discovery may destroy our camera's object and make another for it: from here on we
            // follow the camera, by its model name and MAC text, not the object.
            const String::String modelName(camera->getModelName());
            const String::String macText(camera->getMACAddress());
            const bool noPlaceholder = placeholderMACAbsent();
            camera = nullptr;
            for (int i = 0; i < cameraContainer->cameras.size() && camera == nullptr; ++i) {
                Camera* candidate = cameraContainer->cameras.at(i);
                if (modelName == candidate->getModelName() && macText == candidate->getMACAddress()) camera = candidate;
            }
            outcome.camera = camera;
            if (!noPlaceholder) {
                print("\nCamera without serial number in network, can not proceed\n");
                return outcome;
            }
            if (camera == nullptr) {
                print("connect failed\n");
                return outcome;
            }
            Steps steps(7);
            const String::String oldMAC(camera->getMACAddress());
            bool rebooted = false;
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, String::String(), &rebooted);
            }
            print("\n");
            succeeded = succeeded && rebooted;
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.srec).c_str()));
                succeeded = program(camera, files.srec) && succeeded;
            }
            print("\n");
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.pof).c_str()));
                succeeded = program(camera, files.pof) && succeeded;
            }
            {
                auto step = steps.begin("rebooting");
                camera = rebootAndFind(camera, kPlaceholderMACText, &rebooted);
            }
            print("\n");
            succeeded = succeeded && rebooted;
            const bool identityLost = String::String(camera->getMACAddress()) == kPlaceholderMACText;
            {
                auto step = steps.begin("restoring calibration data");
                print(identityLost ? "restoring device information and sensor calibration data from file\n\n"
                                   : "restoring sensor calibration data from file\n\n");
                succeeded = restoreCalibrationFile(camera, *calibrationFileName, !identityLost) ==
                                CalibrationResult::Restored &&
                            succeeded;
            }
            {
                auto step = steps.begin("programming " + std::string(fileNameOf(files.xml).c_str()));
                succeeded = program(camera, files.xml) && succeeded;
                WaitDisplay wait("the camera stores it");
                wait.sleep(kDescriptorSettleMilliseconds);
            }
            if (identityLost) {
                auto step = steps.begin("rebooting with the restored identity");
                camera = rebootAndFind(camera, oldMAC, &rebooted);
                succeeded = succeeded && rebooted;
            }
            break;
        }
        case UpgradeCase::None:
            print("no valid firmware files found\n");
            succeeded = false;
            break;
    }
    print("\n");
    outcome.camera = camera;
    outcome.succeeded = succeeded;
    return outcome;
}
