// The host's Ethernet adapters, as discovery needs them: one record per adapter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Adapter {
    std::string name;
    // A description of the adapter, such as its driver's name.
    std::string description;
    std::array<uint8_t, 6> hardwareAddress{};
    // The first IPv4 address and its mask, host byte order; both 0 when the adapter has none.
    bool hasIPv4 = false;
    uint32_t ipv4Address = 0;
    uint32_t ipv4Mask = 0;
};

// Every Ethernet-type adapter (not loopback, not wireless) in the operating system's order
// (here: interface index). Empty when the system cannot be asked.
std::vector<Adapter> listEthernetAdapters();

}  // namespace platform
