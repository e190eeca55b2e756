// The parts of the directory listing that do not depend on the system: dot entries and order.
#include "platform/Directory.h"

#include "platform/detail/Directory.h"

#include <algorithm>

namespace platform {

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (!detail::readDirectory(path, names)) {
        names.clear();
        return false;
    }
    // Some file systems and a Windows drive's root leave out the two dot entries; every listing has them here.
    for (const char* dot : {".", ".."})
        if (std::find(names.begin(), names.end(), dot) == names.end()) names.emplace_back(dot);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace platform
