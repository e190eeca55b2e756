// The floor of an image upload: the bare client.
#include "BareClient.h"

#include "flash/FlashProtocol.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <algorithm>
#include <optional>
#include <span>

namespace {

// The time-out of each receive: 200000 µs, divided by 1000 to give setReceiveTimeout 200 ms, so
// one silent exchange of three tries costs about 600 ms.
constexpr uint32_t kExchangeWaitMicroseconds = 200000;

}  // namespace

// The bare client: begin, data, end and polls on one socket, each request sent once its reply
// arrived, without pauses.
BareRun bareUpload(Variant variant, uint32_t cameraAddress, const std::vector<uint8_t>& image) {
    // Every early return leaves ok false and seconds 0, which the caller reads as a failed run.
    BareRun run;
    platform::UdpSocket socket = platform::UdpSocket::open();
    const bool bin = variant == Variant::Bin;
    const uint16_t devicePort = bin ? flash::kBinDevicePort
                                : variant == Variant::Srec ? flash::kSrecDevicePort
                                                           : flash::kPofDevicePort;
    // A blocking receive with a time-out costs one system call per reply.
    if (!socket.setReceiveTimeout(kExchangeWaitMicroseconds / 1000)) return run;
    // Only srec and pof bind, to the port their replies come back to; bin skips the bind.
    if (!bin && !socket.bind(0, variant == Variant::Srec ? flash::kSrecReplyPort : flash::kPofReplyPort)) return run;
    const platform::Endpoint camera{cameraAddress, devicePort};
    std::vector<uint8_t> buffer(600);
    uint32_t sequence = 0;

    // The reply's status (bin), 0 for any reply (srec, pof); nothing after three silent tries.
    auto exchange = [&](uint32_t command, std::span<const uint8_t> payload) -> std::optional<int32_t> {
        // Only bin numbers its requests, from 1 by pre-increment, and srec and pof send 0; the
        // request is encoded once, so every retry repeats the same sequence number.
        const std::vector<uint8_t> request = flash::encodeRequest(command, bin ? ++sequence : 0, payload);
        ++run.exchanges;
        for (int attempt = 0; attempt < 3; ++attempt) {
            socket.sendTo(request, camera);
            const platform::Received got = socket.receiveFrom(buffer);
            // Only time-outs count as resent; an error or an empty datagram also costs a try but
            // is not counted.
            if (got.status == platform::ReceiveStatus::Timeout) ++run.resent;
            if (got.status != platform::ReceiveStatus::Ok || got.length == 0) continue;
            // Srec and pof take any non-empty datagram as acceptance without decoding it.
            if (!bin) return 0;
            // A bin reply whose status does not decode uses up one of the three tries.
            if (auto status = flash::decodeReplyStatus(std::span<const uint8_t>(buffer.data(), got.length)))
                return *status;
        }
        return std::nullopt;
    };

    // Opening, binding and setting the time-out stay outside the timed span.
    const int64_t start = platform::monotonicMicroseconds();
    // A negative status and three silent tries both end the upload.
    auto accepted = [](std::optional<int32_t> r) { return r && *r >= 0; };
    if (!accepted(exchange(flash::kCommandBegin, flash::encodeBeginPayload(static_cast<uint32_t>(image.size())))))
        return run;
    for (size_t offset = 0; offset < image.size(); offset += flash::kChunkLength) {
        // Every chunk is full except perhaps the last, which carries the remainder of the image.
        const size_t length = std::min(flash::kChunkLength, image.size() - offset);
        const auto data = flash::encodeDataPayload(static_cast<uint32_t>(offset),
                                                   std::span<const uint8_t>(image).subspan(offset, length));
        if (!accepted(exchange(flash::kCommandData, data))) return run;
    }
    if (!accepted(exchange(flash::kCommandEnd, {}))) return run;
    // The first end command must be accepted, then up to 100 more end exchanges poll; srec and pof
    // finish on the first reply, bin only on kStatusComplete.
    for (int poll = 0; poll < 100; ++poll) {
        const std::optional<int32_t> r = exchange(flash::kCommandEnd, {});
        if (r && (!bin || *r == flash::kStatusComplete)) {
            run.ok = true;
            break;
        }
    }
    // When no poll succeeds, seconds is still set, but ok stays false.
    run.seconds = static_cast<double>(platform::monotonicMicroseconds() - start) / 1e6;
    return run;
}
