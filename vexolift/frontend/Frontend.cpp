// The command-line front end.
#include "frontend/Frontend.h"

#include "device/CameraContainer.h"
#include "procedures/DescriptorCheck.h"
#include "procedures/FleetUpgrade.h"
#include "procedures/FullUpgrade.h"
#include "procedures/FirmwareFile.h"
#include "procedures/NetworkSurroundings.h"
#include "procedures/Procedures.h"
#include "procedures/Reboot.h"
#include "support/StatusLine.h"
#include "platform/Paths.h"

#include "support/ConsoleText.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// Created by runFrontend when still null; every option reaches the camera list through this
// pointer, so the discovery passes and the selection share one list.
CameraContainer* cameraContainer = nullptr;
// runFrontend replaces this with the branding's library before workThrough builds its
// NetworkSurroundings from it, so the value here is read only if that never happens.
const char* transportLibraryName = "VexowireWinsock.dll";

namespace {

// Arguments used when the program gets none: workThrough starts at index 1, so entry 0 is never
// matched. The updater lists (-d), selects (-s) and upgrades (-a); the validator lists, selects
// and verifies (-v).
const char* const kUpdateVector[4] = {".", "-d", "-s", "-a"};
const char* const kValidatorVector[4] = {".", "-d", "-s", "-v"};

// baseName is compared after the platform's executable suffix is appended to it.
struct NamedBranding {
    const char* baseName;
    Branding branding;
};

// The library names are those of the shipped Windows files; the platform's loader maps them.
const NamedBranding kBrandings[] = {
    {"omrelift", {"OMRE Liftwerk\n", "OstrawireWinsock.dll", kUpdateVector}},
    {"quaslift", {"Quaslen Liftwerk\n", "OstrawireWinsock.dll", kUpdateVector}},
    {"vexocheck", {"TARVANE Checkwerk\n", "VexowireWinsock.dll", kValidatorVector}},
};
// Used for every program name that matches no row of kBrandings.
const Branding kDefaultBranding{"TARVANE Liftwerk\n", "VexowireWinsock.dll", kUpdateVector};

// With prefix true an argument need only begin with text, and what follows its two characters
// becomes the option's value.
struct OptionRow {
    const char* text;
    bool prefix;
    Option option;
};

// Every text is a distinct two-character string, so at most one row matches an argument. For
// example, "-PC:\fw" lowers to "-pc:\fw", matches "-p" by prefix, and keeps "C:\fw" with its case
// as the value.
const OptionRow kOptions[] = {
    {"-d", false, Option::List},   {"-f", false, Option::ForceFlash}, {"-c", false, Option::ConnectionTest},
    {"-i", true, Option::Ignore},  {"-u", true, Option::Upload},      {"-r", true, Option::Reboot},
    {"-v", true, Option::Verify},  {"-p", true, Option::Path},        {"-a", false, Option::Upgrade},
    {"-s", false, Option::Select}, {"-m", true, Option::Model},
};

// "-s": false after an invalid selection.
bool selectInteractively(Surroundings& around, Selection& selection) {
    // Only an index of 0 loops back, after a fresh discovery pass; any other input returns at
    // once.
    for (;;) {
        std::printf("type camera index (0 to discover again, CTRL-C to abort)\n");
        std::printf("> ");
        std::fflush(stdout);
        int index = 0;
        // scanf gives 1 only when a number was parsed; getchar then takes the character after it,
        // usually the newline.
        int read = std::scanf("%d", &index);
        std::getchar();
        if (read == 1 && index == 0) {
            std::printf("\n");
            listCameras(around);
            // The pass may replace the camera objects, so the selection is looked up again by its
            // identity.
            selection.findAgain(cameraContainer->cameras);
            continue;
        }
        // The index counts from 1: with three cameras, 3 selects cameras.at(2).
        if (read == 1 && index >= 1 && index <= cameraContainer->cameras.size()) {
            selection.select(cameraContainer->cameras.at(index - 1));
            return true;
        }
        std::printf("invalid selection\n");
        // workThrough turns this false into EndAtOnce, which skips the remaining arguments and the
        // ENTER prompt.
        return false;
    }
}

// What the argument loop came to.
enum class RunEnd { AllDone, SomethingFailed, EndAtOnce };

// The argument loop. An action fails when it does not do its work (a result other than "done", a
// refused or aborted step, "nothing selected" for an action that needs a camera), so that scripts
// learn of it from the exit status; listing, selecting and settings never fail.
RunEnd workThrough(int argc, const char* const* argv) {
    // Firmware is looked for in the current folder until a "-p" option changes it.
    String::String firmwarePath(".");
    // Once set, it applies to every later "-u" in the same run.
    bool forcedFlashMode = false;
    bool failed = false;
    Selection selection;
    NetworkSurroundings around(*cameraContainer, transportLibraryName);
    for (int i = 1; i < argc; ++i) {
        MatchedOption matched = matchOption(argv[i]);
        switch (matched.option) {
            case Option::List:
                listCameras(around);
                selection.findAgain(cameraContainer->cameras);
                break;
            case Option::ForceFlash:
                forcedFlashMode = true;
                std::printf("forced flash mode\n");
                std::printf("\n");
                break;
            case Option::ConnectionTest:
                // Without a camera there is nothing to connect to; we answer as the other procedures do.
                if (selection.get() == nullptr) {
                    std::printf("nothing selected\n");
                    failed = true;
                } else if (!testConnection(around, selection.get())) {
                    failed = true;
                }
                std::printf("\n");
                break;
            case Option::Ignore:
                std::printf("\n");
                break;
            case Option::Upload:
                // The selection may be null here; any result other than ResultDone counts as a
                // failure.
                if (programFirmwareFile(around, selection.get(), matched.value, forcedFlashMode) != ResultDone) failed = true;
                std::printf("\n");
                break;
            case Option::Reboot: {
                // The camera that comes back is a live object of the list (or the one we gave when
                // it could not be reached); the selection follows it by its identity from now on.
                RebootOutcome rebooted = RebootOutcome::NothingSelected;
                // rebooted starts as NothingSelected, so any outcome other than Restarted marks
                // the run as failed.
                selection.select(rebootCamera(around, selection.get(), &rebooted));
                if (rebooted != RebootOutcome::Restarted) failed = true;
                std::printf("\n");
                break;
            }
            case Option::Verify: {
                // "nothing selected" and a First URL that cannot be read are reported with the result
                // "done"; both did nothing.
                bool locationUnread = false;
                // The result alone cannot show these cases, since both report "done"; the null
                // check and locationUnread are needed to catch them.
                if (checkDescriptorFile(around, selection.get(), &locationUnread) != ResultDone || selection.get() == nullptr ||
                    locationUnread)
                    failed = true;
                std::printf("\n");
                break;
            }
            case Option::Path:
                firmwarePath = matched.value;
                std::printf("path set to %s\n", firmwarePath.c_str());
                std::printf("\n");
                // Said now, not after a camera was chosen and its calibration saved.
                if (const std::optional<std::string> problem = firmwareFolderProblem(firmwarePath.c_str()))
                    tell("%s\n", problem->c_str());
                break;
            case Option::Upgrade: {
                const UpgradeOutcome outcome = fullUpgrade(around, selection.get(), firmwarePath);
                if (!outcome.succeeded) failed = true;
                // The reboots of an upgrade replace the camera's object; we follow the last one.
                if (outcome.camera != nullptr)
                    selection.select(outcome.camera);
                else
                    selection.findAgain(cameraContainer->cameras);
                break;
            }
            case Option::Select:
                if (!selectInteractively(around, selection)) return RunEnd::EndAtOnce;
                break;
            case Option::Model:
                // This works from the model named in the value, not from the selection; the list
                // is searched again afterwards because the upgrade's passes may have replaced the
                // camera objects.
                if (!upgradeModel(around, matched.value, firmwarePath)) failed = true;
                selection.findAgain(cameraContainer->cameras);
                break;
            case Option::Unsupported:
                std::printf("unsupported\n");
                std::printf("\n");
                break;
        }
    }
    // Any single failure makes the whole run report failure, even when later actions succeed.
    return failed ? RunEnd::SomethingFailed : RunEnd::AllDone;
}

}  // namespace

String::String programNameOf(const String::String& argument0) {
    const char separator[2] = {platform::pathSeparator(), '\0'};
    // For example, "C:\tools\omrelift.exe" with a backslash separator gives "omrelift.exe".
    return argument0.substring(argument0.rfind(separator) + 1);
}

const Branding& brandingFor(const String::String& programName) {
    // With an empty executable suffix, only the bare name such as "quaslift" matches.
    for (const NamedBranding& row : kBrandings)
        if (programName == String::String(row.baseName) + platform::executableSuffix()) return row.branding;
    return kDefaultBranding;
}

String::String underlineOf(const char* title) {
    String::String line;
    // Counting stops at the first newline: "TARVANE Liftwerk\n" gives 16 dashes.
    for (const char* c = title; *c != '\0' && *c != '\n'; ++c) line = line + "-";
    return line + "\n";
}

std::optional<std::string> firmwareFolderProblem(const std::string& path) {
    std::error_code error;
    // With the error_code overload nothing is thrown. A failure other than a missing path leaves
    // the type as none, which is then reported as not a folder.
    const auto type = std::filesystem::status(path, error).type();
    const std::string shown = "firmware folder \"" + printable(path) + "\"";
    // An empty path is tested on its own, so it always counts as missing.
    if (path.empty() || type == std::filesystem::file_type::not_found) return shown + " does not exist";
    if (type != std::filesystem::file_type::directory) return shown + " is not a folder";
    return std::nullopt;
}

MatchedOption matchOption(const String::String& argument) {
    // The lower-case copy is used only for matching; the value is cut from the original argument.
    String::String lower = argument.toLower();
    for (const OptionRow& row : kOptions) {
        bool matches = row.prefix ? lower.startsWith(row.text) : lower == row.text;
        if (matches) return {row.option, row.prefix ? argument.substring(2) : String::String()};
    }
    // Any argument that matches no row lands here, including words that do not begin with "-".
    return {Option::Unsupported, String::String()};
}

void Selection::select(Camera* selected) {
    camera = selected;
    // The identity is copied so that findAgain can compare it without touching the old object,
    // which may already be gone.
    macText = selected != nullptr ? selected->getMACAddress() : "";
    modelName = selected != nullptr ? selected->getModelName() : "";
}

void Selection::findAgain(const CameraVector& cameras) {
    // With nothing selected there is nothing to look for, and the selection stays empty.
    if (camera == nullptr) return;
    select(firstCameraWhere(cameras, [this](Camera* candidate) {
        return candidate != nullptr && macText == candidate->getMACAddress() && modelName == candidate->getModelName();
    }));
}

int runFrontend(int argc, const char* const* argv) {
    // A later call reuses the existing container.
    if (cameraContainer == nullptr) cameraContainer = new CameraContainer;

    // argc may be 0 or argv[0] null; an empty name then selects the default branding.
    String::String programName = programNameOf(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    const Branding& branding = brandingFor(programName);
    std::printf("%s", branding.title);
    std::printf("%s", underlineOf(branding.title).c_str());
    // This must happen before workThrough, which opens the transport with this name.
    transportLibraryName = branding.libraryName;

    // Only a run with exactly the program name gets the branding's four default arguments; argc 0
    // runs no options.
    if (argc == 1) {
        argc = 4;
        argv = branding.defaultArguments;
    }

    std::printf("\n");
    std::printf("Important: please deactivate your firewall\n");
    std::printf("\n");
    std::printf("\n");

    RunEnd end = RunEnd::AllDone;
    try {
        end = workThrough(argc, argv);
    } catch (...) {
        StatusLine::console().clear();
        std::printf("TL missing\n");
        return -1;
    }
    if (end == RunEnd::EndAtOnce) return -1;

    std::printf("\npress ENTER to continue\n");
    std::fflush(stdout);
    std::getchar();
    // The prompt waits for one line of input, then 1 reports a failed action and 0 reports full
    // success.
    return end == RunEnd::SomethingFailed ? 1 : 0;
}
