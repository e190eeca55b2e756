// Restarting a camera (by command, or by asking the user to power-cycle it) and finding it again.
#pragma once

#include "device/CameraContainer.h"
#include "procedures/RestartRule.h"
#include "support/Stringcls.h"

#include <cstdint>

class CameraSession;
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
// once its answers or its silence prove it; waits without a limit for it to come back, and gives it its
// address back only by what a fresh discovery shows of it.
Camera* rebootAndFind(Surroundings& around, Camera* camera, String::String alternativeMACText,
                      RebootOutcome* outcome = nullptr);

// The first camera of the list that is the rebooted one: same model name and MAC text, or showing
// the alternative MAC text with the same model name or one that begins with it. Case-sensitive.
Camera* findRebootedCamera(const CameraVector& cameras, const String::String& modelName, const String::String& macText,
                           const String::String& alternativeMACText);

// After the reboot command the session that sent it stays open, and the camera is looked at about
// kRestartLookPaceMilliseconds apart: a probe, and a read of the control channel privilege through that
// session. judgeRestart (procedures/RestartRule.h) decides from what came back.
inline constexpr uint32_t kRestartLookPaceMilliseconds = 100;
// A wait for the camera to come back that lasts this long says on standard error what it waits for.
inline constexpr int64_t kTellWaitAfterMicroseconds = 10LL * 1000 * 1000;

// Looks at the camera until judgeRestart has a verdict. session: the one that sent the command, or none;
// commandAt: when the command left; commandTaken: the camera acknowledged it.
RestartJudgement waitForRestart(Surroundings& around, Camera* camera, CameraSession* session, int64_t commandAt,
                                bool commandTaken, WaitDisplay& wait);
