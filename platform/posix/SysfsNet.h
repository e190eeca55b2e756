// Linux only: how the adapter list reads /sys/class/net, apart so that tests can point it at a
// folder of their own.
#pragma once

#include <string>

namespace platform::sysfs {

// True when the interface under netDir (normally "/sys/class/net") is of Ethernet type
// (type 1), is not wireless and is not the loopback.
bool isEthernetInterface(const std::string& netDir, const std::string& name);
// The interface's driver name, or empty.
std::string driverName(const std::string& netDir, const std::string& name);

}  // namespace platform::sysfs
