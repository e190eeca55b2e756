// POSIX implementation of the directory listing.
#include "platform/Directory.h"

#include "platform/detail/Directory.h"

#include <dirent.h>

namespace platform {

// Appends to names without clearing it, and every entry comes through, including . and ..; an
// empty path lists the current folder.
bool detail::readDirectory(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return true;
}

}  // namespace platform
