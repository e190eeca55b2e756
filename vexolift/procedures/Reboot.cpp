// Restarting a camera (by command, or by asking for a power cycle) and finding it again.
#include "procedures/Reboot.h"

#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "procedures/Surroundings.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPowerPollMilliseconds = 3000;
constexpr uint32_t kRediscoveryPauseMilliseconds = 1000;
constexpr uint32_t kForcePauseMilliseconds = 1000;
// Each read already makes its own tries; this many reads of the reboot capability before we take it as absent.
constexpr int kCapabilityReadAttempts = 3;

std::string dottedAddress(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Once, when the camera is long in coming back: the wait has no limit, so the technician learns what it is for.
void tellWhatWeWaitFor(Camera* found, const String::String& modelName, const String::String& macText,
                       const String::String& alternativeMACText, uint32_t address) {
    if (found == nullptr) {
        const std::string alternative =
            alternativeMACText.length() > 0 ? std::string(" or ") + alternativeMACText.c_str() : std::string();
        tell("waiting for the camera %s (%s%s) to answer a discovery after its restart; the program waits without a "
             "time limit, CTRL-C ends it\n",
             printable(modelName.c_str()).c_str(), macText.c_str(), alternative.c_str());
    } else {
        tell("the camera %s answers as %s but takes neither its address %s nor a session (another host may hold it); "
             "the program keeps trying without a time limit, CTRL-C ends it\n",
             printable(modelName.c_str()).c_str(), found->getMACAddress(), dottedAddress(address).c_str());
    }
}

}  // namespace

Camera* findRebootedCamera(const CameraVector& cameras, const String::String& modelName, const String::String& macText,
                           const String::String& alternativeMACText) {
    return firstCameraWhere(cameras, [&](Camera* candidate) {
        const String::String model(candidate->getModelName());
        const String::String mac(candidate->getMACAddress());
        return (model == modelName && mac == macText) || (model == modelName && mac == alternativeMACText) ||
               (model.startsWith(modelName) && mac == alternativeMACText);
    });
}

namespace {

RestartSign probeSign(ProbeAnswer answer) {
    switch (answer) {
        case ProbeAnswer::Same: return RestartSign::ProbeSame;
        case ProbeAnswer::Other: return RestartSign::ProbeOther;
        case ProbeAnswer::None: return RestartSign::ProbeNone;
        case ProbeAnswer::Failed: break;
    }
    return RestartSign::ProbeFailed;
}

}  // namespace

RestartJudgement waitForRestart(Surroundings& around, Camera* camera, CameraSession* session, int64_t commandAt,
                                bool commandTaken, WaitDisplay& wait) {
    std::vector<RestartLook> looks;
    // The acknowledged command came from the holder: the grant was alive when it left.
    if (commandTaken) looks.push_back({commandAt, commandAt, RestartSign::PrivilegeOurs});
    const int64_t pace = int64_t{kRestartLookPaceMilliseconds} * 1000;
    for (;;) {
        const int64_t roundStart = around.clock();
        const ProbeAnswer answer = around.probe(camera, kRestartLookPaceMilliseconds);
        looks.push_back({roundStart, around.clock(), probeSign(answer)});
        if (session != nullptr) {
            const int64_t sent = around.clock();
            uint32_t value = 0;
            const int status = session->readRegister(kRegControlPrivilege, value);
            looks.push_back({sent, around.clock(), privilegeSign(status, value, kSessionPrivilege)});
        }
        const RestartJudgement judgement = judgeRestart(commandAt, looks);
        if (judgement.verdict != RestartVerdict::Waiting) return judgement;
        const int64_t spent = around.clock() - roundStart;
        if (spent < pace) wait.sleep(static_cast<uint32_t>((pace - spent + 999) / 1000));
    }
}

Camera* rebootCamera(Surroundings& around, Camera* camera, RebootOutcome* outcome) {
    return rebootAndFind(around, camera, String::String(), outcome);
}

Camera* rebootAndFind(Surroundings& around, Camera* camera, String::String alternativeMACText, RebootOutcome* outcome) {
    RebootOutcome ignored;
    RebootOutcome& result = outcome != nullptr ? *outcome : ignored;
    if (camera == nullptr) {
        result = RebootOutcome::NothingSelected;
        printOut("nothing selected\n");
        return nullptr;
    }
    const auto sleeper = sleeperOf(around);
    result = RebootOutcome::ConnectFailed;
    // Kept from here on the camera's object of now: the one that comes back may be another.
    HistoryEntry entry(around, camera, "reboot");
    // What finds the camera again and sets it up as it was. The object itself may be gone after
    // the next discovery.
    const String::String modelName(camera->getModelName());
    const String::String macText(camera->getMACAddress());
    const uint32_t address = camera->getCurrentIPAddress();
    const uint32_t mask = camera->getSubnetMask();
    const uint32_t gateway = camera->getDefaultGateway();

    bool byCommand = false;
    RestartJudgement restart;
    {
        OpenedSession session = around.open(camera);
        if (!session) {
            printOut("connect failed\n");
            return camera;
        }
        // A value that cannot be read stays 0: such a camera is power-cycled by hand. A read whose answers
        // were lost on the way is asked again first, so that a lossy link does not send a technician to a
        // power switch for a camera that restarts on command.
        const auto readAgainWhenLost = [&session](uint32_t reg, uint32_t& value) {
            for (int attempt = 0; attempt < kCapabilityReadAttempts; ++attempt)
                if (session->readRegister(reg, value) == 0) return;
            value = 0;
        };
        uint32_t features = 0;
        uint32_t capability = 0;
        readAgainWhenLost(kRegFeatureFlags, features);
        if ((features & kFeatureRebootCapabilityReadable) != 0) readAgainWhenLost(kRegRebootCapability, capability);
        byCommand = (capability & kRebootsOnCommand) != 0;
        if (byCommand) {
            printOut("\nrebooting device - please wait\n");
            const int64_t commandAt = around.clock();
            const bool taken = session->writeRegister(kRegReboot, kRebootCommand) == 0;
            // The session stays open while we watch: the privilege it holds is what a restart forgets.
            WaitDisplay wait("waiting for the camera to go down", sleeper);
            restart = waitForRestart(around, camera, session.session.get(), commandAt, taken, wait);
        }
    }

    TurnHold powerTurn;  // until the camera is back
    if (byCommand) {
        if (restart.verdict == RestartVerdict::StillUp) {
            tell("the camera %s still answers %d s after the reboot command: it did not restart\n", macText.c_str(),
                 static_cast<int>(kRestartGiveUpMicroseconds / 1000000));
            result = RebootOutcome::DidNotRestart;
            entry.finish("did not restart");
            return camera;
        }
    } else {
        // Cameras served side by side are power-cycled one at a time, each named for the person at the switch.
        powerTurn = around.takeTurn(TurnKind::PowerCycle);
        const std::string named = std::string(macText.c_str()) + " (" + camera->getCurrentIPAddressText() + "): ";
        tellPersonNow(named + "disconnect device from power\n");
        printOut("\ndisconnect device from power\n");
        {
            WaitDisplay wait("waiting for the camera to lose power", sleeper);
            // The session of each try ends at once: a camera that still takes one still has power.
            while (around.open(camera)) wait.sleep(kPowerPollMilliseconds);
        }
        tellPersonNow(named + "connect device to power\n");
        printOut("connect device to power\n");
    }

    Camera* found = nullptr;
    {
        WaitDisplay wait("waiting for the camera to come back", sleeper);
        const int64_t waitingSince = around.clock();
        bool told = false;
        for (;;) {
            around.discover();
            found = findRebootedCamera(around.cameras(), modelName, macText, alternativeMACText);
            wait.sleep(kRediscoveryPauseMilliseconds);
            if (found != nullptr) {
                // Its address back by FORCEIP to the MAC address this fresh answer shows. When it takes neither
                // that nor a session we look again, rather than repeat it to an identity the camera may have left.
                wait.sleep(kForcePauseMilliseconds);
                around.forceIP(found, address, mask, gateway);
                if (around.open(found)) break;
            }
            if (!told && around.clock() - waitingSince >= kTellWaitAfterMicroseconds) {
                told = true;
                tellWhatWeWaitFor(found, modelName, macText, alternativeMACText, address);
            }
        }
    }
    printOut("device powered up successful\n");
    result = RebootOutcome::Restarted;
    entry.finish(byCommand ? "restarted" : "power-cycled");
    return found;
}
