// The network adapter list: one MACEntry per Ethernet adapter, built once.
#pragma once

#include "support/Stringcls.h"
#include "support/Vectortemplate.h"

class MACEntry {
public:
    String::String adapterName;
    String::String description;
    // "%02x-%02x-%02x-%02x-%02x-%02x", lower case.
    String::String macAddress;
    // First IPv4 address and its mask as dotted text; "0.0.0.0" when the adapter has none.
    String::String ipAddress;
    String::String ipMask;
};

class MACInfo {
public:
    // Takes the snapshot; never throws for platform failures (the list is then empty).
    MACInfo();
    MACInfo(const MACInfo&) = delete;
    MACInfo& operator=(const MACInfo&) = delete;

    MACEntryVector entries;
};
