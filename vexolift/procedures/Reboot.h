// Restarting a camera (by command, or by asking the user to power-cycle it) and finding it again.
#pragma once

#include "device/CameraContainer.h"
#include "support/Stringcls.h"

#include <cstdint>

class Surroundings;
class WaitDisplay;

// How a reboot went.
enum class RebootOutcome {
    Restarted,        // the camera went down, came back and answers a session at its old address
    NothingSelected,  // no camera was given
    ConnectFailed,    // the camera could not be opened before the restart; nothing was done
    DidNotRestart,    // it acknowledged the reboot command but never went down; standard error says so
};

// "-r": reboots the camera and finds it again; returns the camera object to use from now on (none
// when given none). outcome, when given, tells how it went.
Camera* rebootCamera(Surroundings& around, Camera* camera, RebootOutcome* outcome = nullptr);
// The same, also recognising the camera afterwards by another MAC text (the placeholder a camera
// shows once it has lost its device information). A camera told to restart counts as restarted only
// once it was seen gone; waits without a limit for it to come back.
Camera* rebootAndFind(Surroundings& around, Camera* camera, String::String alternativeMACText,
                      RebootOutcome* outcome = nullptr);

// The first camera of the list that is the rebooted one: same model name and MAC text, or showing
// the alternative MAC text with the same model name or one that begins with it. Case-sensitive.
Camera* findRebootedCamera(const CameraVector& cameras, const String::String& modelName, const String::String& macText,
                           const String::String& alternativeMACText);

// A camera that acknowledged the reboot command may go on answering for a while before it goes down;
// until it has been seen gone, an answer proves nothing about the restart. Gone means: no answer to
// kGoneProbes probes in a row (a lossy link does not drop three in a row), or another identity
// answering at its address. One that still answers after kGoneLimitMicroseconds did not restart.
inline constexpr int kGoneProbes = 3;
inline constexpr uint32_t kGoneProbePaceMilliseconds = 100;
inline constexpr int64_t kGoneLimitMicroseconds = 30LL * 1000 * 1000;

// True once the camera was seen gone; false when it still answered at the limit. Probes through the
// surroundings about kGoneProbePaceMilliseconds apart, waiting through the display.
bool waitUntilGone(Surroundings& around, Camera* camera, WaitDisplay& wait);
