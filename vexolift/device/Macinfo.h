// The network adapter list: one MACEntry per Ethernet adapter, built once.
#pragma once

#include "support/Stringcls.h"
#include "support/Vectortemplate.h"

#include <cstdint>

class MACEntry {
public:
    String::String adapterName;
    String::String description;
    // "%02x-%02x-%02x-%02x-%02x-%02x", lower case.
    String::String macAddress;
    // First IPv4 address and its mask as dotted text; "0.0.0.0" when the adapter has none.
    String::String ipAddress;
    String::String ipMask;
    // The same address and mask as numbers in host byte order (0 when the adapter has none): what
    // discovery binds to and hands on to the cameras it finds.
    uint32_t ipv4Address = 0;
    uint32_t ipv4Mask = 0;
};

using MACEntryVector = VectorTemplate<MACEntry>;

class MACInfo {
public:
    // Takes the snapshot; never throws for platform failures (the list is then empty).
    MACInfo();
    MACInfo(const MACInfo&) = delete;
    MACInfo& operator=(const MACInfo&) = delete;

    MACEntryVector entries;
};
