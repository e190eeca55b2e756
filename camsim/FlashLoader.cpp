// The flash loaders as the camera runs them: what each accepts, what it replies, and when programming ends.
#include "FlashLoader.h"

#include "Protocol.h"

#include <string_view>

namespace camsim {

using namespace proto;

// Holds references that must outlive the loaders. Every reply counts against the shared Faults, so
// switches set there apply here immediately.
FlashLoaders::FlashLoaders(const CameraConfig& config, Faults& faults, Outbox& outbox)
    : config_(config), faults_(faults), outbox_(outbox) {}

// A boot resets each loader and discards any transfer or programming in progress, but keeps the
// last stored image. effectPending_ is left as it is.
void FlashLoaders::boot() {
    for (auto& f : loaders_) {
        Bytes keep = std::move(f.stored);
        f = Loader{};
        f.stored = std::move(keep);
    }
}

// Reads and clears the flag, so each completed image's effect is taken once.
bool FlashLoaders::takePendingEffect(FlashVariant v) {
    bool pending = effectPending_[int(v)];
    effectPending_[int(v)] = false;
    return pending;
}

// A programming loader whose completeAt has passed becomes Done, its received image becomes the
// stored one, and its effect is flagged for takePendingEffect. While never_complete is set,
// loaders stay in Programming.
void FlashLoaders::advance(TimePoint now) {
    for (int v = 0; v < flashVariantCount; ++v) {
        auto& f = loaders_[v];
        if (f.state == State::Programming && !faults_.neverComplete && now >= f.completeAt) {
            f.state = State::Done;
            f.stored = f.image;
            effectPending_[v] = true;
            const std::string variant = flashVariantName(FlashVariant(v));
            const std::string bytes = ",\"bytes\":" + std::to_string(f.stored.size());
            outbox_.log("\"event\":\"flash-complete\",\"variant\":\"" + variant + "\"" + bytes, now);
            // An erasing image is stored now; the erase itself waits for the next boot, whatever brings it.
            const FlashEffect& effect = config_.flashEffect[v];
            outbox_.step("stored-" + variant, now,
                         bytes + ",\"erasing\":" + (effect.eraseDeviceInfo || effect.eraseCalibration ? "1" : "0"));
        }
    }
}

// The earliest completion among programming loaders. It is empty when nothing is programming or
// never_complete is set, matching advance, so the caller never waits for a completion that cannot
// happen.
std::optional<TimePoint> FlashLoaders::nextEvent() const {
    std::optional<TimePoint> t;
    for (auto& f : loaders_)
        if (f.state == State::Programming && !faults_.neverComplete && (!t || f.completeAt < *t)) t = f.completeAt;
    return t;
}

std::string FlashLoaders::describe(FlashVariant v) const {
    // Order follows State: idle, receiving, programming, done.
    const char* states[] = {"idle", "receiving", "programming", "complete"};
    const Loader& f = loaders_[int(v)];
    return std::string(states[int(f.state)]) + " stored=" + std::to_string(f.stored.size()) +
           " received=" + std::to_string(f.image.size()) + " pending_effect=" + std::to_string(effectPending_[int(v)]);
}

void FlashLoaders::onDatagram(Channel channel, ByteView b, Endpoint from, TimePoint now) {
    // Index 0 is srec, 1 is pof, and every other channel is bin.
    int v = channel == Channel::Srec ? 0 : channel == Channel::Pof ? 1 : 2;
    Loader& f = loaders_[v];
    bool bin = channel == Channel::Bin;
    std::string head = std::string("\"channel\":\"") + channelName(channel) + "\",\"src\":" + jsonText(endpointText(from));
    // Read only when the datagram is long enough, otherwise 0, so even the reply to a short
    // datagram has something to echo.
    std::uint32_t command = b.size() >= 8 ? loadLe32(b, 4) : 0, seq = b.size() >= 12 ? loadLe32(b, 8) : 0;

    // The 8704/8706 loaders reply only to what they accept, to the sender's address at a fixed port;
    // the 2200 loader replies to the sending port and carries its verdict in the status word.
    auto reply = [&](std::uint32_t status, const std::string& what) {
        outbox_.log(head + what + ",\"reply_status\":" + std::to_string(std::int32_t(status)), now);
        // Every verdict is logged. On the 8704/8706 channels only accepted or complete is sent, so
        // a rejected request leaves only the log line.
        if (!bin && status != flashStatusAccepted && status != flashStatusComplete) return;
        const AnswerKind kind = channel == Channel::Srec ? AnswerKind::Srec
                                : channel == Channel::Pof ? AnswerKind::Pof
                                                          : AnswerKind::Bin;
        AnswerFate fate = faults_.fate(kind);
        // flash_drop is counted only for answers that the silence and per-kind switches let
        // through.
        if (!fate.dropped && dropShare(faults_.flashDrop, dropCounter_)) fate.dropped = "flash_drop";
        if (fate.dropped) {
            // Answers dropped because the camera is silent are not logged.
            if (std::string_view(fate.dropped) != "silent")
                outbox_.log(head + ",\"event\":\"reply-dropped\",\"why\":\"" + fate.dropped + "\"", now);
            return;
        }
        Bytes r(12, 0);
        storeLe32(r, 0, flashMagic);
        storeLe32(r, 4, command);
        storeLe32(r, 8, status);
        Endpoint to = from;
        if (channel == Channel::Srec) to.port = srecReplyPort;
        if (channel == Channel::Pof) to.port = pofReplyPort;
        // The delays add: flash_delay_ms 50 with a per-kind delay_ms of 20 sends after 70 ms. The
        // copy is queued first because r is moved into the original.
        const TimePoint due = now + Ms(faults_.flashDelayMs + fate.delayMs);
        if (fate.duplicate) outbox_.queue({channel, to, false, r, due + Ms(fate.duplicateAfterMs)});
        outbox_.queue({channel, to, false, std::move(r), due});
        ++f.replies;
    };

    // The header is magic, command, sequence and payload length, and the length must equal exactly
    // what follows the 16 bytes. Only commands 1 to 3 pass.
    if (b.size() < 16 || loadLe32(b, 0) != flashMagic || loadLe32(b, 12) != b.size() - 16 || command < 1 || command > 3)
        return reply(flashStatusBadRequest, ",\"cmd\":\"invalid\",\"bytes\":" + std::to_string(b.size()));
    std::string seqText = ",\"seq\":" + std::to_string(seq);
    // Sequence: the 8704/8706 loaders expect 0 throughout; the 2200 loader expects a counter that never goes back
    // within one image (a resent request repeats its number).
    if (!bin && seq != 0) return reply(flashStatusBadSequence, ",\"cmd\":" + std::to_string(command) + seqText);
    // A begin may restart the numbering. A resent request with an equal sequence passes, because
    // only a lower one is refused.
    if (bin && f.state != State::Idle && command != flashBegin && seq < f.lastSequence)
        return reply(flashStatusBadSequence, ",\"cmd\":" + std::to_string(command) + seqText);
    ByteView p = b.subspan(16);

    if (command == flashBegin) {
        std::string what = ",\"cmd\":\"begin\"" + seqText;
        // A begin while receiving restarts the transfer from scratch.
        if (p.size() != 8 || loadLe32(p, 0) != flashBeginWord || loadLe32(p, 4) > maxFlashImage)
            return reply(flashStatusBadRequest, what);
        f.state = State::Receiving;
        f.imageLength = loadLe32(p, 4);
        f.image.clear();
        f.image.reserve(f.imageLength);
        f.nextOffset = 0;
        f.haveChunk = false;
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what + ",\"length\":" + std::to_string(f.imageLength));
    }
    if (command == flashData) {
        if (p.size() != 520) return reply(flashStatusBadRequest, ",\"cmd\":\"data\"" + seqText);
        std::uint32_t offset = loadLe32(p, 0), chunk = loadLe32(p, 4);
        std::string what = ",\"cmd\":\"data\"" + seqText + ",\"offset\":" + std::to_string(offset) +
                           ",\"length\":" + std::to_string(chunk);
        // Chunks are 1..512 bytes and lie within the image, and a short chunk may only be the last
        // one. For example, a 1000-byte image goes as 512 bytes at 0, then 488 at 512.
        if (f.state != State::Receiving || chunk == 0 || chunk > 512 ||
            std::uint64_t(offset) + chunk > f.imageLength || (chunk < 512 && offset + chunk != f.imageLength))
            return reply(flashStatusBadOffset, what);
        // After the chunk at 0, nextOffset is 512. A resend at 0 is accepted but not appended
        // again.
        if (offset == f.nextOffset) {
            f.image.insert(f.image.end(), p.begin() + 8, p.begin() + 8 + chunk);
            f.lastOffset = offset;
            f.nextOffset += chunk;
            f.haveChunk = true;
        } else if (!(f.haveChunk && offset == f.lastOffset)) {
            // Only the next chunk, or the last one again (its reply was lost), is welcome.
            return reply(flashStatusBadOffset, what);
        }
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what);
    }
    // End, then polls for completion.
    std::string what = ",\"cmd\":\"end\"" + seqText;
    if (!p.empty()) return reply(flashStatusBadRequest, what);
    if (f.state == State::Receiving) {
        // An end completes receiving only once every byte has arrived. Programming then lasts
        // programmingMs.
        if (f.nextOffset != f.imageLength) return reply(flashStatusBadOffset, what);
        f.state = State::Programming;
        f.completeAt = now + Ms(config_.programmingMs);
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what);
    }
    if (f.state == State::Programming) {
        f.lastSequence = seq;
        // Repeated ends are polls. The bin loader answers that it is still programming, while srec
        // and pof send nothing.
        if (bin) return reply(flashStatusProgramming, what);
        outbox_.log(head + what + ",\"event\":\"busy\"", now);  // still programming: no reply tells the sender so
        return;
    }
    if (f.state == State::Done) {
        f.lastSequence = seq;
        // Once done, every later poll is answered complete.
        return reply(flashStatusComplete, what);
    }
    // An end while idle is refused.
    return reply(flashStatusBadOffset, what);
}

}  // namespace camsim
