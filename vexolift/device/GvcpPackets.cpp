// Building and reading the program's own GVCP datagrams.
#include "device/GvcpPackets.h"

#include "platform/ByteOrder.h"

#include <cstring>

namespace gvcp {

using namespace byteorder;

namespace {

// A text field: up to its NUL, never beyond the field or the datagram.
std::string textField(std::span<const uint8_t> datagram, size_t offset, size_t width) {
    // Reading stops at the first NUL, at offset plus width, or at the datagram's end. A 16-byte
    // field at 240 in a 250-byte datagram gives at most 10 characters.
    std::string text;
    for (size_t i = offset; i < offset + width && i < datagram.size() && datagram[i] != 0; ++i)
        text.push_back(static_cast<char>(datagram[i]));
    return text;
}

}  // namespace

std::array<uint8_t, 8> buildDiscoveryCommand() {
    std::array<uint8_t, 8> command{};
    // 0x42 is the key byte every GVCP command starts with. The length is 0 because DISCOVERY
    // carries no payload, and the request id is 1.
    command[0] = 0x42;
    command[1] = 0x11;  // acknowledge required, broadcast acknowledge allowed
    storeBE16(command, 2, kDiscoveryCmd);
    storeBE16(command, 4, 0);
    storeBE16(command, 6, 1);
    return command;
}

bool isDiscoveryAck(std::span<const uint8_t> datagram) {
    // In an acknowledge header, the status sits at offset 0 and the answer code at 2.
    return !datagram.empty() && loadBE16(datagram, 2) == kDiscoveryAck;
}

DiscoveryAck parseDiscoveryAck(std::span<const uint8_t> datagram) {
    // Offsets are the 8-byte header plus payload positions. The MAC's high part is the low 16 bits
    // of the 32-bit field at 16, hence the load at 18.
    if (datagram.size() > kDiscoveryAckSize) datagram = datagram.first(kDiscoveryAckSize);
    DiscoveryAck ack;
    ack.specVersion = loadBE32(datagram, 8);
    ack.deviceMode = loadBE32(datagram, 12);
    ack.macHigh = loadBE16(datagram, 18);
    ack.macLow = loadBE32(datagram, 20);
    ack.ipConfigOptions = loadBE32(datagram, 24);
    ack.ipConfigCurrent = loadBE32(datagram, 28);
    ack.currentIP = loadBE32(datagram, 44);
    ack.subnetMask = loadBE32(datagram, 60);
    ack.defaultGateway = loadBE32(datagram, 76);
    ack.manufacturerName = textField(datagram, 80, 32);
    ack.modelName = textField(datagram, 112, 32);
    ack.deviceVersion = textField(datagram, 144, 32);
    ack.manufacturerInfo = textField(datagram, 176, 48);
    ack.serialNumber = textField(datagram, 224, 16);
    ack.userDefinedName = textField(datagram, 240, 16);
    return ack;
}

ProbeMatch classifyProbeAnswer(std::span<const uint8_t> datagram, uint32_t macHigh, uint32_t macLow, uint32_t cameraIP) {
    // Status, code, and the fields up to the current address (offset 44).
    if (datagram.size() < 48 || !isDiscoveryAck(datagram) || loadBE16(datagram, 0) != 0) return ProbeMatch::None;
    const DiscoveryAck ack = parseDiscoveryAck(datagram);
    // macHigh is masked because the acknowledge holds only 16 bits of it. The same MAC is our
    // camera, and a different MAC at our address is another device holding it. Anything else gives
    // None, so probe keeps listening.
    if (ack.macHigh == (macHigh & 0xFFFF) && ack.macLow == macLow) return ProbeMatch::Same;
    return ack.currentIP == cameraIP ? ProbeMatch::Other : ProbeMatch::None;
}

std::array<uint8_t, 64> buildForceIpCommand(uint32_t macHigh, uint32_t macLow, uint32_t ip, uint32_t mask,
                                            uint32_t gateway) {
    std::array<uint8_t, 64> command{};
    command[0] = 0x42;
    // Flag 0x01 asks for an acknowledge. Length 56 is the payload after the 8-byte header, 64
    // bytes in all. Each address fills the last four bytes of its 16-byte field.
    command[1] = 0x01;
    storeBE16(command, 2, kForceIpCmd);
    storeBE16(command, 4, 56);
    storeBE16(command, 6, 1);
    storeBE16(command, 10, static_cast<uint16_t>(macHigh));
    storeBE32(command, 12, macLow);
    storeBE32(command, 28, ip);
    storeBE32(command, 44, mask);
    storeBE32(command, 60, gateway);
    return command;
}

ForceIpAnswer classifyForceIpAnswer(std::span<const uint8_t> datagram) {
    // Anything shorter than a header, or with another answer code, is Other, which forceIP skips.
    // Status 0 means accepted, any other status refused.
    if (datagram.size() < 4 || loadBE16(datagram, 2) != kForceIpAck) return ForceIpAnswer::Other;
    return loadBE16(datagram, 0) == 0 ? ForceIpAnswer::Accepted : ForceIpAnswer::Refused;
}

std::vector<uint8_t> readRegRequest(std::span<const uint32_t> addresses) {
    // Each address takes four bytes, and the acknowledge returns one 32-bit value per address in
    // the same order. open's two-register MAC read relies on this.
    std::vector<uint8_t> request(addresses.size() * 4);
    for (size_t i = 0; i < addresses.size(); ++i) storeBE32(request, i * 4, addresses[i]);
    return request;
}

std::array<uint8_t, 8> writeRegRequest(uint32_t address, uint32_t value) {
    std::array<uint8_t, 8> request{};
    storeBE32(request, 0, address);
    storeBE32(request, 4, value);
    return request;
}

std::array<uint8_t, 8> readMemRequest(uint32_t address, uint16_t count) {
    std::array<uint8_t, 8> request{};
    storeBE32(request, 0, address);
    // Two reserved zero bytes come before the 16-bit count.
    storeBE16(request, 4, 0);
    storeBE16(request, 6, count);
    return request;
}

std::vector<uint8_t> writeMemRequest(uint32_t address, std::span<const uint8_t> data) {
    // After the 4-byte address, the data is padded with zeros to a multiple of four, so 5 data
    // bytes give a 12-byte request.
    std::vector<uint8_t> request(4 + (data.size() + 3) / 4 * 4, 0);
    storeBE32(request, 0, address);
    if (!data.empty()) std::memcpy(request.data() + 4, data.data(), data.size());
    return request;
}

}  // namespace gvcp
