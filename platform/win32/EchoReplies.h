// Windows only: which reply records of IcmpSendEcho say that an address is taken, apart from the
// echo call so that tests can hand it records of their own.
#pragma once

#include <cstdint>
#include <span>

namespace platform::win32 {

// The two fields of an ICMP_ECHO_REPLY record that decide.
struct EchoRecord {
    uint32_t addressNetworkOrder = 0;  // who answered
    uint32_t status = 0;               // IP_SUCCESS (0) or an IP_... error status
};

inline constexpr uint32_t kEchoStatusSuccess = 0;

// Windows answers an echo to a free address of the local subnet with a record of status
// "destination host unreachable" (11003) from the local host, so a count of records says nothing:
// only a record of status success from the destination itself is an answer.
inline bool destinationAnswered(std::span<const EchoRecord> records, uint32_t destinationNetworkOrder) {
    for (const EchoRecord& record : records)
        if (record.status == kEchoStatusSuccess && record.addressNetworkOrder == destinationNetworkOrder) return true;
    return false;
}

}  // namespace platform::win32
