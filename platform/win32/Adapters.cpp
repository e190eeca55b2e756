// Windows implementation of the adapter list: GetAdaptersInfo from "iphlpapi.dll", bound by name.
#include "platform/Adapters.h"

#include "platform/DynamicLibrary.h"
#include "platform/Socket.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// An address text of the adapter list ("0.0.0.0" when there is none) in host byte order.
uint32_t addressOf(const char* text) {
    uint32_t address = 0;
    return parseIPv4(std::string(text, strnlen(text, 16)), address) ? address : 0;
}

}  // namespace

std::vector<Adapter> listEthernetAdapters() {
    std::vector<Adapter> adapters;
    const DynamicLibrary library = DynamicLibrary::load("iphlpapi.dll");
    const auto getAdaptersInfo = reinterpret_cast<decltype(&::GetAdaptersInfo)>(library.symbol("GetAdaptersInfo"));
    if (getAdaptersInfo == nullptr) return adapters;

    // A machine with many adapters needs more than the first guess; the system says how much.
    std::vector<unsigned char> buffer(10240);
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        if (size > buffer.size()) buffer.resize(size);
        size = static_cast<ULONG>(buffer.size());
        status = getAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (status != ERROR_SUCCESS) return adapters;

    for (const IP_ADAPTER_INFO* info = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); info != nullptr;
         info = info->Next) {
        // Wireless adapters have a type of their own, loopback too.
        if (info->Type != MIB_IF_TYPE_ETHERNET) continue;
        Adapter adapter;
        adapter.name.assign(info->AdapterName, strnlen(info->AdapterName, sizeof info->AdapterName));
        adapter.description.assign(info->Description, strnlen(info->Description, sizeof info->Description));
        const size_t length = std::min<size_t>(info->AddressLength, adapter.hardwareAddress.size());
        std::memcpy(adapter.hardwareAddress.data(), info->Address, length);
        // The first entry of the address list is the adapter's first IPv4 address; "0.0.0.0"
        // when it has none.
        adapter.ipv4Address = addressOf(info->IpAddressList.IpAddress.String);
        adapter.ipv4Mask = adapter.ipv4Address != 0 ? addressOf(info->IpAddressList.IpMask.String) : 0;
        adapter.hasIPv4 = adapter.ipv4Address != 0;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace platform
