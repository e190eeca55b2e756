// The update procedures that the front end calls, the globals they read and
// the result-code messages. Each procedure is built behind the same declaration.
#pragma once

#include "support/Stringcls.h"

class Camera;
class CameraContainer;
class Surroundings;

// Procedure result codes.
enum ResultCode {
    ResultTransportMissing = 3,
    ResultNotCompatible = 2,
    ResultInvalidFile = 1,
    ResultDone = 0,
    ResultConnectFailed = -1,
    ResultUploadFailed = -2,
    ResultFlashFailed = -3,
    ResultFileNotFound = -10,
    ResultFileTooLarge = -11,
};

// The message that stands for a result code, or nullptr for a code not in the table.
const char* resultMessage(int code);
// Prints that message on standard output; a code not in the table prints nothing.
void printResultMessage(int code);

// "-d": prints "discovering\n", runs a discovery pass on the container and prints one numbered
// line per listed camera, then "\n".
void listCameras(CameraContainer* container);

// "-c" (a camera is selected): prints "connect", opens a session with a new binding and closes
// it again; " successful\n" or " failed\n", and true on success. The binding's exception is not
// caught here.
bool testConnection(Surroundings& around, Camera* camera);

// "-u": programs one firmware file; prints its own progress and result message.
int programFirmwareFile(Surroundings& around, Camera* camera, String::String path, bool forced);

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
Camera* rebootAndFind(Surroundings& around, Camera* camera, String::String alternativeMACText, RebootOutcome* outcome = nullptr);

// "-v": checks the descriptor file's length and corrects it (procedures/DescriptorCheck.h).

// "-a", "-m": the full upgrade of a camera from a firmware directory (procedures/FullUpgrade.h).
