// Which reply records of an echo say that an address is taken.
#include "platform/win32/EchoReplies.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::win32::EchoRecord;

// Network byte order as the records hold it, written out for a little-endian machine.
constexpr uint32_t kDestination = 0x6401A8C0;  // 192.168.1.100
constexpr uint32_t kOwnAddress = 0x0A01A8C0;   // 192.168.1.10
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kDestinationHostUnreachable = 11003;
constexpr uint32_t kTimedOut = 11010;

TEST(EchoReplies, OnlySuccessFromTheDestinationIsAnAnswer) {
    struct Case {
        const char* what;
        std::vector<EchoRecord> records;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"the destination answered", {{kDestination, kSuccess}}, true},
        {"no record", {}, false},
        // What ping shows as "Reply from 192.168.1.10: Destination host unreachable": a free address.
        {"our own host reports the destination unreachable", {{kOwnAddress, kDestinationHostUnreachable}}, false},
        {"success, but from another host", {{kOwnAddress, kSuccess}}, false},
        {"an error status from the destination", {{kDestination, kTimedOut}}, false},
        {"a report first, then the destination", {{kOwnAddress, kDestinationHostUnreachable}, {kDestination, kSuccess}},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::win32::destinationAnswered(c.records, kDestination), c.answered) << c.what;
}

}  // namespace
