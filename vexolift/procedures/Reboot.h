// Restarting a camera and finding it again afterwards.
#pragma once

#include "support/Stringcls.h"
#include "support/Vectortemplate.h"

class Camera;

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
