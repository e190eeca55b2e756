// A camera's flash loader played by a thread on loopback: it records every request, rebuilds the
// image from the data requests and answers as the test's script says.
#include "ScriptedLoader.h"

#include "platform/Time.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Maps each loader variant to the device port its loader listens on; the trailing 0 is reached
// only for a value outside the three enumerators.
uint16_t devicePort(LoaderVariant variant) {
    switch (variant) {
    case LoaderVariant::Srec: return flash::kSrecDevicePort;
    case LoaderVariant::Pof: return flash::kPofDevicePort;
    case LoaderVariant::Bin: return flash::kBinDevicePort;
    }
    return 0;
}

}  // namespace

// Builds the 12-byte reply every scripted answer uses: the magic at offset 0, the End command at 4
// and the status at 8, each stored little-endian.
std::vector<uint8_t> statusReply(int32_t status) {
    std::vector<uint8_t> reply(12);
    byteorder::storeLE32(reply, 0, flash::kMagic);
    byteorder::storeLE32(reply, 4, flash::kCommandEnd);
    byteorder::storeLE32(reply, 8, static_cast<uint32_t>(status));
    return reply;
}

ScriptedLoader::ScriptedLoader(LoaderVariant variant, Script script)
    : variant_(variant), script_(std::move(script)), socket_(platform::UdpSocket::open()) {
    // The loader of the previous case had the same port. Under Wine its port can stay taken for a
    // moment after the close, while Wine's server finishes a wait on it; so we try again briefly.
    bool bound = false;
    // An invalid socket skips the loop entirely, so it falls through to the close below just as a
    // port that stays taken after 100 tries (about a second) does.
    for (int attempt = 0; socket_.isValid() && !bound && attempt < 100; ++attempt) {
        bound = socket_.bind(kLoopback, devicePort(variant_));
        if (!bound) platform::sleepMilliseconds(10);
    }
    // Without a bound socket no thread starts, so the loader records nothing and every accessor
    // returns its empty or initial state.
    if (!bound) {
        socket_.close();
        return;
    }
    thread_ = std::thread([this] { run(); });
}

ScriptedLoader::~ScriptedLoader() {
    // The thread sees stop_ within one 5 ms wait of run, so the join waits at most about that
    // long.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// These accessors copy under the mutex because the loader thread appends and writes image_
// concurrently.
std::vector<ReceivedRequest> ScriptedLoader::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<uint8_t> ScriptedLoader::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

bool ScriptedLoader::dataInOrder() const {
    std::lock_guard lock(mutex_);
    return inOrder_;
}

// endCount counts earlier End requests, so the first End (count 0) is not a poll. With busyPolls
// 2, bin replies status 0 to End #0 and polls 1 and 2, then complete from poll 3; srec and pof
// stay silent for polls 1 and 2, then answer status 0.
ScriptedLoader::Script ScriptedLoader::camera(LoaderVariant variant, size_t busyPolls) {
    return [variant, busyPolls](const ReceivedRequest& request) -> std::optional<std::vector<uint8_t>> {
        const bool poll = request.command == flash::kCommandEnd && request.endCount > 0;
        if (variant == LoaderVariant::Bin) {
            if (request.command == flash::kCommandEnd)
                return statusReply(poll && request.endCount > busyPolls ? flash::kStatusComplete : 0);
            return statusReply(0);
        }
        if (poll && request.endCount <= busyPolls) return std::nullopt;
        return statusReply(0);
    };
}

void ScriptedLoader::run() {
    std::array<uint8_t, 2048> buffer{};
    while (!stop_) {
        // The short wait keeps the loop checking stop_ even when nothing arrives.
        if (socket_.waitReadable(5000) != platform::WaitResult::Ready) continue;
        const platform::Received received = socket_.receiveFrom(buffer);
        // Datagrams over the 2048-byte buffer are dropped unrecorded.
        if (received.status != platform::ReceiveStatus::Ok || received.truncated) continue;
        ReceivedRequest request;
        request.bytes.assign(buffer.begin(), buffer.begin() + received.length);
        if (const auto decoded = flash::decodeRequest(request.bytes)) {
            request.command = decoded->command;
            request.sequence = decoded->sequence;
        }
        {
            std::lock_guard lock(mutex_);
            // Counted before take records this request, so only earlier End requests count.
            request.endCount = static_cast<size_t>(std::count_if(
                requests_.begin(), requests_.end(), [](const ReceivedRequest& r) { return r.command == flash::kCommandEnd; }));
        }
        take(request);
        const std::optional<std::vector<uint8_t>> reply = script_(request);
        if (!reply) continue;
        // The srec and pof loaders answer on a port of their own, the bin loader answers the sender.
        platform::Endpoint to = received.from;
        if (variant_ == LoaderVariant::Srec) to.port = flash::kSrecReplyPort;
        if (variant_ == LoaderVariant::Pof) to.port = flash::kPofReplyPort;
        socket_.sendTo(*reply, to);
    }
}

void ScriptedLoader::take(const ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    const auto decoded = flash::decodeRequest(request.bytes);
    if (!decoded) {
        inOrder_ = false;
        return;
    }
    // A well-formed Begin sizes the image from payload offset 4, zero-filled, and restarts the
    // expected offset at 0.
    if (decoded->command == flash::kCommandBegin && decoded->payload.size() == flash::kBeginPayloadLength) {
        image_.assign(byteorder::loadLE32(decoded->payload, 4), 0);
        nextOffset_ = 0;
        return;
    }
    if (decoded->command != flash::kCommandData) return;
    if (decoded->payload.size() != flash::kDataPayloadLength) {
        inOrder_ = false;
        return;
    }
    const size_t offset = byteorder::loadLE32(decoded->payload, 0);
    const size_t length = byteorder::loadLE32(decoded->payload, 4);
    // A resend of the chunk just taken is fine; anything else must be the next chunk.
    const bool resend = offset + length == nextOffset_ && offset % flash::kChunkLength == 0;
    if (!resend && offset != nextOffset_) inOrder_ = false;
    // A bad length or a chunk beyond the image is flagged and not copied, leaving nextOffset_
    // unchanged.
    if (length == 0 || length > flash::kChunkLength || offset + length > image_.size()) {
        inOrder_ = false;
        return;
    }
    std::copy_n(decoded->payload.begin() + 8, length, image_.begin() + static_cast<std::ptrdiff_t>(offset));
    nextOffset_ = offset + length;
}

// Only presence matters: the variable set to any value, even empty, counts.
bool inPrivateNetwork() { return std::getenv("VEXO_PRIVATE_NETWORK") != nullptr; }

// Keeps the matching requests in the order they arrived.
std::vector<ReceivedRequest> withCommand(const std::vector<ReceivedRequest>& requests, uint32_t command) {
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& r : requests)
        if (r.command == command) found.push_back(r);
    return found;
}
