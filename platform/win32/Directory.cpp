// Windows implementation of the directory listing.
#include "platform/Directory.h"

#include <windows.h>

#include <algorithm>

namespace platform {

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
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
    // A drive's root has no dot entries; every other listing has them, so every listing does.
    for (const char* dot : {".", ".."})
        if (std::find(names.begin(), names.end(), dot) == names.end()) names.emplace_back(dot);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace platform
