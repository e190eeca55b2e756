// The network adapter list, from the platform's adapter facility.
#include "device/Macinfo.h"

#include "platform/Adapters.h"
#include "platform/Socket.h"

// Appends one heap-allocated MACEntry to entries for each Ethernet adapter the platform lists, in
// the order listed.
MACInfo::MACInfo() {
    for (const platform::Adapter& adapter : platform::listEthernetAdapters()) {
        auto* entry = new MACEntry;
        entry->adapterName = adapter.name.c_str();
        entry->description = adapter.description.c_str();
        const auto& b = adapter.hardwareAddress;
        // Six bytes as two lower-case hex digits each, joined by dashes, so the bytes 0x00 0x1A
        // 0x2B 0x3C 0x4D 0x5E give "00-1a-2b-3c-4d-5e".
        entry->macAddress = String::Printf("%02x-%02x-%02x-%02x-%02x-%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        // An adapter without IPv4 gets 0 for both numbers, and the text fields are formatted from
        // these numbers.
        entry->ipv4Address = adapter.hasIPv4 ? adapter.ipv4Address : 0;
        entry->ipv4Mask = adapter.hasIPv4 ? adapter.ipv4Mask : 0;
        entry->ipAddress = platform::formatIPv4(entry->ipv4Address).c_str();
        entry->ipMask = platform::formatIPv4(entry->ipv4Mask).c_str();
        entries.append(entry);
    }
}
