// Restarting a camera and finding it again afterwards.
#pragma once

#include "support/Stringcls.h"
#include "support/Vectortemplate.h"

#include <cstdint>
#include <functional>

class Camera;
enum class ProbeAnswer;

// The first camera of the list that is the rebooted one: same model name and MAC text, or showing
// the alternative MAC text with the same model name or one that begins with it. Case-sensitive.
Camera* findRebootedCamera(const CameraVector& cameras, const String::String& modelName, const String::String& macText,
                           const String::String& alternativeMACText);

// Registers that tell whether and how a camera reboots on command.
inline constexpr uint32_t kRegFeatureFlags = 0xB088;
inline constexpr uint32_t kFeatureRebootCapabilityReadable = 0x80000000;
inline constexpr uint32_t kRegRebootCapability = 0xA3DC;
inline constexpr uint32_t kRebootsOnCommand = 0x10;
inline constexpr uint32_t kRegReboot = 0xA3E8;
inline constexpr uint32_t kRebootCommand = 0xAFFE;

// A camera that acknowledged the reboot command may go on answering for a while before it goes down;
// until it has been seen gone, an answer proves nothing about the restart. Gone means: no answer to
// kGoneProbes probes in a row (a lossy link does not drop three in a row), or another identity
// answering at its address. One that still answers after kGoneLimitMicroseconds did not restart.
inline constexpr int kGoneProbes = 3;
inline constexpr uint32_t kGoneProbePaceMilliseconds = 100;
inline constexpr int64_t kGoneLimitMicroseconds = 30LL * 1000 * 1000;

struct GoneWatch {
    // One probe that waits at most the given time for an answer.
    std::function<ProbeAnswer(uint32_t timeoutMilliseconds)> probe;
    // Microseconds on a clock that never jumps.
    std::function<int64_t()> clock;
    std::function<void(uint32_t milliseconds)> sleep;
};

// True once the camera was seen gone; false when it still answered at the limit.
bool waitUntilGone(const GoneWatch& watch);
