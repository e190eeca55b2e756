// Who and where we run, and the local time as text: what the start record of the log names.
#pragma once

#include <string>

namespace platform {

// Name of the user running the program; empty when it cannot be obtained.
std::string userName();
// Name of this computer; empty when it cannot be obtained.
std::string computerName();
// The current local date and time in the C library's "%c" form (C locale); empty on failure.
std::string localDateTimeText();

}  // namespace platform
