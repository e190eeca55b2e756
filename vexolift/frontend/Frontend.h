// The command-line front end: branding, options, selection, the main loop.
#pragma once

#include "support/Stringcls.h"
#include "device/CameraContainer.h"

#include <optional>
#include <string>


// The one camera list, created first thing by the front end and never destroyed.
extern CameraContainer* cameraContainer;
// File name of the transport library, set by the branding before the first option.
extern const char* transportLibraryName;

// One row of the branding table.
struct Branding {
    const char* title;        // title line, with its newline
    const char* libraryName;  // transportLibraryName
    const char* const* defaultArguments;  // four entries; entry 0 stands for the program name
};

// The last path component of argument 0 (the platform's separator; the whole text without one).
String::String programNameOf(const String::String& argument0);
// The branding for a program name: exact, case-sensitive comparison with "omrelift", "quaslift"
// and "vexocheck" plus the platform's executable suffix; any other name gives the default.
const Branding& brandingFor(const String::String& programName);
// As many "-" as the title has characters without its newline, then "\n".
String::String underlineOf(const char* title);

enum class Option { List, ForceFlash, ConnectionTest, Ignore, Upload, Reboot, Verify, Path, Upgrade, Select, Model, Unsupported };

struct MatchedOption {
    Option option;
    // For options that take one: the argument after its first two characters, case kept.
    String::String value;
};

// The option table: the lower-case argument against each option in order, whole or prefix match.
MatchedOption matchOption(const String::String& argument);

// "-p": what makes the path useless as a firmware folder (empty, nothing there, not a folder), said on
// standard error at once; nothing when it is a folder.
std::optional<std::string> firmwareFolderProblem(const std::string& path);

// The selected camera, kept with what identifies it so that it can be found again in the list
// after a discovery pass, which may destroy the object it referred to.
class Selection {
public:
    Camera* get() const { return camera; }
    void select(Camera* selected);
    void clear() { select(nullptr); }
    // After a pass: the camera of the list with the same MAC text and model name, or none.
    // Reads only the list, never the old object.
    void findAgain(const CameraVector& cameras);

private:
    Camera* camera = nullptr;
    String::String macText;
    String::String modelName;
};

// The whole program after start-up: returns main's result: 0 when every action did its work, 1
// when one did not, -1 after an invalid selection or an exception that left an action (then without
// the ENTER prompt).
int runFrontend(int argc, const char* const* argv);
