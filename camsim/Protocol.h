// GVCP, GVSP and flash-loader constants as cameras use them on the wire.
#pragma once

#include <cstdint>

namespace camsim::proto {

constexpr std::uint16_t gvcpPort = 3956;
constexpr std::uint8_t gvcpKey = 0x42;
constexpr std::uint8_t flagAckRequired = 0x01;
constexpr std::uint8_t flagBroadcastAck = 0x10;

constexpr std::uint16_t discoveryCmd = 0x0002, discoveryAck = 0x0003;
constexpr std::uint16_t forceIpCmd = 0x0004, forceIpAck = 0x0005;
constexpr std::uint16_t packetResendCmd = 0x0040;
constexpr std::uint16_t readRegCmd = 0x0080, readRegAck = 0x0081;
constexpr std::uint16_t writeRegCmd = 0x0082, writeRegAck = 0x0083;
constexpr std::uint16_t readMemCmd = 0x0084, readMemAck = 0x0085;
constexpr std::uint16_t writeMemCmd = 0x0086, writeMemAck = 0x0087;
constexpr std::uint16_t pendingAck = 0x0089;

// Status codes of the GigE Vision standard.
constexpr std::uint16_t statusSuccess = 0x0000;
constexpr std::uint16_t statusNotImplemented = 0x8001;
constexpr std::uint16_t statusInvalidParameter = 0x8002;
constexpr std::uint16_t statusInvalidAddress = 0x8003;
constexpr std::uint16_t statusWriteProtect = 0x8004;
constexpr std::uint16_t statusBadAlignment = 0x8005;
constexpr std::uint16_t statusAccessDenied = 0x8006;
constexpr std::uint16_t statusBusy = 0x8007;
constexpr std::uint16_t statusInvalidHeader = 0x800E;
constexpr std::uint16_t statusError = 0x8FFF;

constexpr std::size_t maxGvcpPayload = 540;
constexpr std::size_t maxMemCount = 536;  // READMEM/WRITEMEM data: 540 less the address word

// Flash loader: little-endian words.
constexpr std::uint32_t flashMagic = 0x12345678;
constexpr std::uint32_t flashBegin = 1, flashData = 2, flashEnd = 3;
constexpr std::uint32_t flashBeginWord = 0x00010000;
constexpr std::uint16_t srecPort = 8704, srecReplyPort = 8705;
constexpr std::uint16_t pofPort = 8706, pofReplyPort = 8707;
constexpr std::uint16_t binPort = 2200;
constexpr std::uint32_t flashStatusAccepted = 0, flashStatusProgramming = 2, flashStatusComplete = 3;
// Refusals of the port-2200 loader; negative so that a sender takes them as failures.
constexpr std::uint32_t flashStatusBadRequest = 0xFFFFFFFF;   // -1: magic, command or length
constexpr std::uint32_t flashStatusBadSequence = 0xFFFFFFFE;  // -2
constexpr std::uint32_t flashStatusBadOffset = 0xFFFFFFFD;    // -3: offset, chunk length or state
constexpr std::uint32_t maxFlashImage = 16u << 20;

// GVSP packet formats.
constexpr std::uint8_t gvspLeader = 1, gvspTrailer = 2, gvspData = 3;

// Addresses.
constexpr std::uint32_t regCcp = 0x0A00, regHeartbeat = 0x0938;
constexpr std::uint32_t firstUrl = 0x0200, descriptorBase = 0x10000, descriptorSize = 262144 + 512;
constexpr std::uint32_t regFeatureFlags = 0xA388, regRebootCapability = 0xA3DC, regReboot = 0xA3E8;
constexpr std::uint32_t rebootMagic = 0xAFFE;
constexpr std::uint32_t regDeviceInfoCommit = 0xA404, regDescriptorUpdate = 0xA408;
constexpr std::uint32_t regCalibration = 0xA800;
constexpr std::uint32_t firmwareNameArea = 0xA5C0;
constexpr std::uint64_t placeholderMac = 0x102030400000ull;

}  // namespace camsim::proto
