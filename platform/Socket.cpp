// The parts of the socket facility that do not depend on the system: IPv4 addresses as text.
#include "platform/Socket.h"

namespace platform {

bool parseIPv4(const std::string& text, uint32_t& address) {
    // Four decimal numbers of 0 to 255 without leading zeros, joined by dots, as inet_pton reads them.
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        const size_t start = i;
        uint32_t part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            if (part > 255) return false;
            ++i;
        }
        if (i - start > 1 && text[start] == '0') return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    address = value;
    return true;
}

std::string formatIPv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace platform
