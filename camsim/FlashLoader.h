// The camera's flash loaders (ports 8704, 8706 and 2200): image transfer, programming time, the stored images.
#pragma once

#include "Config.h"
#include "Outbox.h"

#include <cstdint>
#include <optional>
#include <string>

namespace camsim {

class FlashLoaders {
public:
    FlashLoaders(const CameraConfig& config, Faults& faults, Outbox& outbox);

    // A request on one of the loader channels (Srec, Pof, Bin).
    void onDatagram(Channel channel, ByteView bytes, Endpoint from, TimePoint now);
    // Ends programming that is due.
    void advance(TimePoint now);
    std::optional<TimePoint> nextEvent() const;
    // Power-up state: every loader idle; the stored images stay.
    void boot();
    // True once for each completed image whose effect waits for the next restart.
    bool takePendingEffect(FlashVariant v);

    const Bytes& stored(FlashVariant v) const { return loaders_[int(v)].stored; }
    bool complete(FlashVariant v) const { return loaders_[int(v)].state == State::Done; }
    // "state stored=N received=N pending_effect=0|1" for the state listing.
    std::string describe(FlashVariant v) const;

private:
    enum class State { Idle, Receiving, Programming, Done };
    struct Loader {
        State state = State::Idle;
        std::uint32_t imageLength = 0, nextOffset = 0, lastOffset = 0, lastSequence = 0;
        bool haveChunk = false;
        Bytes image, stored;
        TimePoint completeAt;
        unsigned replies = 0;
    };

    const CameraConfig& config_;
    Faults& faults_;
    Outbox& outbox_;
    Loader loaders_[flashVariantCount];
    bool effectPending_[flashVariantCount] = {};
    unsigned dropCounter_ = 0;
};

}  // namespace camsim
