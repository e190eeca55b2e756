// What the update procedures share: their result codes and messages, the camera listing and the
// connection test.
#pragma once

#include "support/Stringcls.h"

class Camera;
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

// "-d": prints "discovering\n", runs a discovery pass and prints one numbered line per listed camera,
// then "\n".
void listCameras(Surroundings& around);

// "-c" (a camera is selected): prints "connect", opens a session with a new binding and closes
// it again; " successful\n" or " failed\n", and true on success. The binding's exception is not
// caught here.
bool testConnection(Surroundings& around, Camera* camera);

// The procedures themselves, each in its own header: "-u" procedures/FirmwareFile.h, "-r" Reboot.h, "-v"
// DescriptorCheck.h, "-a" FullUpgrade.h, "-m" FleetUpgrade.h.
