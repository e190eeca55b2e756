// Linux only: what the adapter list reads from /sys/class/net, apart so that tests can point it
// at a folder of their own. sysfs shows the network namespace it was mounted in, so every answer
// is checked against the interface index that the caller got from the kernel.
#pragma once

#include <string>

namespace platform::sysfs {

// True when netDir/name describes the interface with this index (sysfs is not stale for it).
bool describes(const std::string& netDir, const std::string& name, unsigned index);
// True when netDir/name is a wireless interface.
bool isWireless(const std::string& netDir, const std::string& name);
// The interface's driver name from its device link, or empty.
std::string driverName(const std::string& netDir, const std::string& name);

}  // namespace platform::sysfs
