// DISCOVERY acknowledges written out by hand, to build camera objects without a network.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A 256-byte acknowledge of a camera with that model, MAC (12 hex digits) and address (host order).
inline std::vector<uint8_t> discoveryAck(const std::string& model, const std::string& mac, uint32_t address,
                                         uint32_t mask = 0xFFFFFF00, const std::string& serial = "1234") {
    std::vector<uint8_t> ack(256, 0);
    ack[3] = 0x03;
    ack[6] = 0x00;
    ack[7] = 0xF8;
    for (int i = 0; i < 6; ++i) ack[18 + i] = static_cast<uint8_t>(std::stoul(mac.substr(2 * i, 2), nullptr, 16));
    for (int i = 0; i < 4; ++i) {
        ack[44 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
        ack[60 + i] = static_cast<uint8_t>(mask >> (24 - 8 * i));
    }
    std::memcpy(&ack[112], model.c_str(), std::min<size_t>(model.size(), 31));
    std::memcpy(&ack[224], serial.c_str(), std::min<size_t>(serial.size(), 15));
    return ack;
}

}  // namespace testsupport
