// The GVCP datagrams that the program builds and reads itself: DISCOVERY, FORCEIP and the
// payloads of register and memory accesses.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gvcp {

inline constexpr uint16_t kPort = 3956;
inline constexpr uint32_t kBroadcast = 0xFFFFFFFF;

inline constexpr uint16_t kDiscoveryCmd = 0x0002;
inline constexpr uint16_t kDiscoveryAck = 0x0003;
inline constexpr uint16_t kForceIpCmd = 0x0004;
inline constexpr uint16_t kForceIpAck = 0x0005;
inline constexpr uint16_t kReadRegCmd = 0x0080;
inline constexpr uint16_t kWriteRegCmd = 0x0082;
inline constexpr uint16_t kReadMemCmd = 0x0084;
inline constexpr uint16_t kWriteMemCmd = 0x0086;

inline constexpr size_t kDiscoveryAckSize = 256;
// Every acknowledge is read into a buffer of this size.
inline constexpr size_t kReceiveBufferSize = 548;

// The fields of a DISCOVERY acknowledge, numbers in host order.
struct DiscoveryAck {
    uint32_t specVersion = 0;
    uint32_t deviceMode = 0;
    uint32_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0;
    uint32_t ipConfigCurrent = 0;
    uint32_t currentIP = 0;
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    std::string manufacturerName;
    std::string modelName;
    std::string deviceVersion;
    std::string manufacturerInfo;
    std::string serialNumber;
    std::string userDefinedName;
};

std::array<uint8_t, 8> buildDiscoveryCommand();
// True when the datagram carries the DISCOVERY acknowledge code.
bool isDiscoveryAck(std::span<const uint8_t> datagram);
// Reads the acknowledge; bytes that a short datagram lacks read as zero, and each text ends at
// its NUL or at the end of its field.
DiscoveryAck parseDiscoveryAck(std::span<const uint8_t> datagram);

// What a DISCOVERY acknowledge says of one camera that we ask whether it is still there.
enum class ProbeMatch {
    Same,   // the camera itself: its MAC address
    Other,  // another identity at the camera's address: it restarted (or is another device now)
    None,   // not about this camera, or too short to tell
};
// The acknowledge is read for the MAC address (macHigh, macLow) and the current address (host order) of the
// camera we ask about; it must carry status 0 and reach the current-address field.
ProbeMatch classifyProbeAnswer(std::span<const uint8_t> datagram, uint32_t macHigh, uint32_t macLow, uint32_t cameraIP);

std::array<uint8_t, 64> buildForceIpCommand(uint32_t macHigh, uint32_t macLow, uint32_t ip, uint32_t mask,
                                            uint32_t gateway);
enum class ForceIpAnswer { Other, Accepted, Refused };
// A FORCEIP acknowledge with status 0 accepts; one with another status refuses.
ForceIpAnswer classifyForceIpAnswer(std::span<const uint8_t> datagram);

// Request payloads handed to the transport library, which adds the header.
std::vector<uint8_t> readRegRequest(std::span<const uint32_t> addresses);
std::array<uint8_t, 8> writeRegRequest(uint32_t address, uint32_t value);
std::array<uint8_t, 8> readMemRequest(uint32_t address, uint16_t count);
// Address followed by the data, padded with zero bytes to a multiple of 4.
std::vector<uint8_t> writeMemRequest(uint32_t address, std::span<const uint8_t> data);
// Acknowledge size of a READMEM: the count padded to a multiple of 4, plus the echoed address.
inline size_t readMemAckSize(uint16_t count) { return (static_cast<size_t>(count) + 3) / 4 * 4 + 4; }

// The device answers register accesses at 0xB000-0xB0FF 0x0D00 lower.
inline uint32_t translateRegisterAddress(uint32_t address) {
    return (address >= 0xB000 && address <= 0xB0FF) ? address - 0x0D00 : address;
}

}  // namespace gvcp
