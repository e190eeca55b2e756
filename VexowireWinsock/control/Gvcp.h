// GVCP command building and acknowledge checking: pure functions over byte spans, no sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexowire {

inline constexpr size_t kGvcpHeaderSize = 8;
// An acknowledge is received into this many bytes: the header and up to 540 bytes of payload.
inline constexpr size_t kAcknowledgeBufferSize = 548;
inline constexpr uint8_t kGvcpKey = 0x42;
inline constexpr uint8_t kFlagAcknowledge = 0x01;

struct CommandHeader {
    bool acknowledge = false;
    uint16_t command = 0;
    uint16_t length = 0;
    uint16_t requestId = 0;
};

// Writes header and payload to out, which must hold kGvcpHeaderSize + header.length bytes. A
// payload shorter than the length (or empty) leaves the rest as zeros. Returns the bytes written,
// or 0 when out is too small.
size_t encodeCommand(std::span<uint8_t> out, const CommandHeader& header, std::span<const uint8_t> payload);

struct AcknowledgeHeader {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t length = 0;
    uint16_t acknowledgeId = 0;
};

// The header of a datagram of at least kGvcpHeaderSize bytes; false for a shorter one.
bool decodeAcknowledgeHeader(std::span<const uint8_t> datagram, AcknowledgeHeader& header);

enum class AcknowledgeVerdict {
    NotOurs,        // shorter than a header, or another request id: pass it over
    Accepted,       // all checks passed; status and payload are the caller's
    WrongAnswer,    // answer code is not command + 1
    LengthMismatch, // length field + 8 differs from the datagram size
    TooLong,        // payload longer than the caller's acknowledge buffer
    NoBuffer,       // the caller gave no acknowledge buffer
};

struct AcknowledgeCheck {
    AcknowledgeVerdict verdict = AcknowledgeVerdict::NotOurs;
    AcknowledgeHeader header;
};

// Judges one received datagram against the command it should answer; the checks run in a fixed
// order and the first failure wins.
AcknowledgeCheck checkAcknowledge(std::span<const uint8_t> datagram, uint16_t command, uint16_t requestId,
                                  uint16_t acknowledgeSize, bool haveBuffer);

// Request ids run 1..65535 and then start at 1 again; 0 is never used.
inline uint16_t nextRequestId(uint16_t id) { return id == 0xFFFF ? uint16_t{1} : static_cast<uint16_t>(id + 1); }

}  // namespace vexowire
