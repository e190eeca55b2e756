// Windows implementation of the system-information facility.
#include "platform/SystemInfo.h"

#include <windows.h>

#include <ctime>

namespace platform {

std::string userName() {
    char name[256] = {};
    DWORD size = sizeof name;
    // The buffer holds 256 bytes; a longer name, or any failure, gives an empty string.
    if (!::GetUserNameA(name, &size)) return {};
    return name;
}

std::string computerName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size)) return {};
    return name;
}

std::string localDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // This is the Microsoft localtime_s (result first), returning 0 on success.
    if (::localtime_s(&local, &now) != 0) return {};
    char text[64];
    // strftime returns 0 when "%c" does not fit in 64 bytes, giving an empty string.
    size_t n = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, n);
}

}  // namespace platform
