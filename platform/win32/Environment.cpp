// Windows implementation of the environment variables.
#include "platform/Environment.h"

#include <windows.h>

#include <vector>

namespace platform {

std::optional<std::string> environmentVariable(const std::string& name) {
    // With no buffer, the call returns the size needed, counting the terminating zero; 0 is taken
    // to mean the variable is not set.
    const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::vector<char> value(needed);
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
    // A length not below the buffer size means the value grew between the two calls; the answer is
    // then none, never a cut value.
    if (length >= needed) return std::nullopt;
    return std::string(value.data(), length);
}

}  // namespace platform
