// The process's environment variables.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of the variable, or nothing when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

}  // namespace platform
