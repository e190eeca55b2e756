// POSIX implementation of the system-information facility.
#include "platform/SystemInfo.h"

#include <ctime>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string userName() {
    passwd entry{};
    passwd* found = nullptr;
    // A 16 KiB buffer for the strings of the entry; if getpwuid_r fails, including when the buffer
    // is too small or no entry exists, the name is empty.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return std::string(found->pw_name).substr(0, 255);
    return {};
}

std::string computerName() {
    char name[256] = {};
    // One byte less than the buffer is passed, so its last byte stays zero and the copy below
    // always ends, even when gethostname truncates.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string localDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    char text[64];
    // "%c" is the locale's date and time form; strftime returns 0 when the text does not fit in 64
    // bytes, so the result is then empty.
    size_t n = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, n);
}

}  // namespace platform
