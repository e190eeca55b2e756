// Directory listing: the names of all entries of one directory.
#pragma once

#include <string>
#include <vector>

namespace platform {

// All entry names of the directory, "." and ".." included, in byte-wise sorted order so that
// every run sees them in the same order. False (and no names) when the directory cannot be read.
bool listDirectory(const std::string& path, std::vector<std::string>& names);

}  // namespace platform
