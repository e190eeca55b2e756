// POSIX implementation of the directory listing.
#include "platform/Directory.h"

#include <algorithm>
#include <dirent.h>

namespace platform {

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Some file systems leave out the two dot entries; a Windows listing always has them.
    for (const char* dot : {".", ".."})
        if (std::find(names.begin(), names.end(), dot) == names.end()) names.emplace_back(dot);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace platform
