// Shared pieces of the camera lab tests: configurations, log queries, a raw GVCP client.
#pragma once

#include "support/ByteOrder.h"
#include "Lab.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace labtest {

// One camera block of a camsim configuration.
inline std::string camera(const std::string& name, const std::string& mac, const std::string& ip, const std::string& model,
                          const std::string& extra = "") {
    return "[camera]\nname = " + name + "\nmac = " + mac + "\nip = " + ip +
           "\nmask = 255.255.255.0\nmodel = " + model + "\nreboot_ms = 300\nprogramming_ms = 300\n" + extra + "\n";
}

// Log lines of one camera that contain every one of the given fragments.
inline std::vector<std::string> logLines(const vexo::lab::Lab& lab, const std::string& camera,
                                         const std::vector<std::string>& fragments, size_t from = 0) {
    std::vector<std::string> out;
    for (const std::string& line : lab.commandLog(camera, from)) {
        bool all = true;
        for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

// Another host on the lab network takes the camera's control privilege with a raw WRITEREG.
inline void takePrivilegeFromAnotherHost(const vexo::lab::Lab& lab, uint32_t cameraIP) {
    lab.inHostNamespace([&] {
        platform::UdpSocket other = platform::UdpSocket::open();
        ASSERT_TRUE(other.setReceiveTimeout(500));
        uint8_t command[16] = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x01};
        byteorder::storeBE32(command, 8, 0x0A00);
        byteorder::storeBE32(command, 12, 2);  // control access
        other.sendTo(command, {cameraIP, 3956});
        uint8_t answer[64];
        platform::Received r = other.receiveFrom(answer);
        ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
        ASSERT_EQ(byteorder::loadBE16(answer, 0), 0) << "the other host did not get control";
    });
}

#define SKIP_WITHOUT_LAB()                                                        \
    do {                                                                          \
        if (!vexo::lab::Lab::available()) GTEST_SKIP() << "no lab on this machine"; \
    } while (0)

}  // namespace labtest
