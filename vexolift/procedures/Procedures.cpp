// What the procedures share: the result-code messages and the camera listing.
#include "procedures/Procedures.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "support/ConsoleText.h"

#include <cstdio>

const char* resultMessage(int code) {
    switch (code) {
        case ResultTransportMissing: return "TL missing\n";
        case ResultNotCompatible: return "not compatible\n";
        case ResultInvalidFile: return "invalid file\n";
        case ResultDone: return "done\n";
        case ResultConnectFailed: return "connect failed\n";
        case ResultUploadFailed: return "upload failed\n";
        case ResultFlashFailed: return "flash failed\n";
        case ResultFileNotFound: return "file not found\n";
        case ResultFileTooLarge: return "file to large\n";  // sic: the text users and scripts know
        default: return nullptr;
    }
}

void printResultMessage(int code) {
    if (const char* message = resultMessage(code)) printOut(message);
}

void listCameras(Surroundings& around) {
    std::printf("discovering\n");
    around.discover();
    for (int i = 0; i < around.cameras().size(); ++i) {
        Camera* camera = around.cameras().at(i);
        // Model and version come from the network: shown so that they cannot steer the terminal.
        std::printf("%d) %s v%s b%d %s %s\n", i + 1, printable(camera->getModelName()).c_str(),
                    printable(camera->getDeviceVersion()).c_str(), camera->getBuildNumber(), camera->getMACAddress(),
                    camera->getCurrentIPAddressText());
    }
    std::printf("\n");
    if (around.cameras().size() == 0) tell("no camera found (%d adapters searched)\n", around.adaptersSearched());
}

bool testConnection(Surroundings& around, Camera* camera) {
    std::printf("connect");
    std::fflush(stdout);
    // A library that cannot be loaded throws here; the front end reports it.
    if (const OpenedSession session = around.open(camera)) {
        std::printf(" successful\n");
        return true;
    }
    std::printf(" failed\n");
    return false;
}
