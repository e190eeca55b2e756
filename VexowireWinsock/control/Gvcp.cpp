// GVCP command building and acknowledge checking.
#include "VexowireWinsock/control/Gvcp.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace vexowire {

// Fills the 8-byte header big-endian (key at 0, flag at 1, command at 2, length at 4, request id
// at 6), then the payload; a larger out is allowed, and only its first total bytes are touched.
size_t encodeCommand(std::span<uint8_t> out, const CommandHeader& header, std::span<const uint8_t> payload) {
    // total follows the length field, not the payload size: length 12 with a 4-byte payload gives
    // 20 bytes, the last 16 zeros.
    const size_t total = kGvcpHeaderSize + header.length;
    if (out.size() < total) return 0;
    out[0] = kGvcpKey;
    out[1] = header.acknowledge ? kFlagAcknowledge : 0x00;
    byteorder::storeBE16(out, 2, header.command);
    byteorder::storeBE16(out, 4, header.length);
    byteorder::storeBE16(out, 6, header.requestId);
    // A payload longer than the length field is cut to it.
    const size_t copied = std::min<size_t>(payload.size(), header.length);
    std::copy_n(payload.begin(), copied, out.begin() + kGvcpHeaderSize);
    std::fill(out.begin() + static_cast<ptrdiff_t>(kGvcpHeaderSize + copied), out.begin() + static_cast<ptrdiff_t>(total),
              uint8_t{0});
    return total;
}

bool decodeAcknowledgeHeader(std::span<const uint8_t> datagram, AcknowledgeHeader& header) {
    // Only the eight header bytes are read; the length field is not checked against the datagram
    // here.
    if (datagram.size() < kGvcpHeaderSize) return false;
    header.status = byteorder::loadBE16(datagram, 0);
    header.answer = byteorder::loadBE16(datagram, 2);
    header.length = byteorder::loadBE16(datagram, 4);
    header.acknowledgeId = byteorder::loadBE16(datagram, 6);
    return true;
}

AcknowledgeCheck checkAcknowledge(std::span<const uint8_t> datagram, uint16_t command, uint16_t requestId,
                                  uint16_t acknowledgeSize, bool haveBuffer) {
    AcknowledgeCheck check;
    // A datagram too short to carry a request id cannot answer our command; it is passed over
    // like one with another id.
    if (!decodeAcknowledgeHeader(datagram, check.header) || check.header.acknowledgeId != requestId) return check;
    // command + 1 is cast back to 16 bits, so command 0xFFFF expects answer 0. A wrong answer wins
    // even when the length is also off.
    if (check.header.answer != static_cast<uint16_t>(command + 1))
        check.verdict = AcknowledgeVerdict::WrongAnswer;
    else if (size_t{check.header.length} + kGvcpHeaderSize != datagram.size())
        check.verdict = AcknowledgeVerdict::LengthMismatch;
    else if (check.header.length > acknowledgeSize)
        check.verdict = AcknowledgeVerdict::TooLong;
    else if (!haveBuffer)
        check.verdict = AcknowledgeVerdict::NoBuffer;
    else
        check.verdict = AcknowledgeVerdict::Accepted;
    return check;
}

}  // namespace vexowire
