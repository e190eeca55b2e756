// Windows implementation of the directory listing.
#include "platform/Directory.h"

#include "platform/detail/Directory.h"

#include <windows.h>

namespace platform {

bool detail::readDirectory(const std::string& path, std::vector<std::string>& names) {
    std::string pattern = path.empty() ? std::string(".") : path;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA entry{};
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists; anything else (no folder, no access) is a failure.
        return false;
    }
    do {
        names.emplace_back(entry.cFileName);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    return true;
}

}  // namespace platform
