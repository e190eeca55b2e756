// Private to the directory listing: what each system reads, before the common tidying.
#pragma once

#include <string>
#include <vector>

namespace platform::detail {

// Appends the names the system lists for the directory, in the system's order and with or without the
// dot entries; false when the directory cannot be read.
bool readDirectory(const std::string& path, std::vector<std::string>& names);

}  // namespace platform::detail
