// The model of one emulated camera: power and reboot, composing its registers and GVCP control, its flash loaders
// and its stream source, with their fault switches. No sockets: the front end hands it datagrams and the time,
// and sends what it returns.
#pragma once

#include "Bytes.h"
#include "Config.h"
#include "FlashLoader.h"
#include "Outbox.h"
#include "Registers.h"
#include "StreamSource.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

enum class Power { On, Off };

class Camera {
public:
    Camera(const CameraConfig& config, TimePoint start);

    // A datagram for the camera's GVCP port, a flash-loader port or the stream channel.
    void onDatagram(Channel channel, ByteView bytes, Endpoint from, TimePoint now,
                    Delivery delivery = Delivery::Unicast);
    // Runs what is due by now, each at its own time: a shutdown, a boot, a power cut, privilege expiry, the end of
    // programming, stream packets.
    void advance(TimePoint now);
    // The earliest time at which advance or takeDue has work, if any.
    std::optional<TimePoint> nextEvent() const;
    std::vector<Outgoing> takeDue(TimePoint now);
    // An acquisition's packets due by now (the stream source's fast path), appended to the burst.
    void takeDuePackets(TimePoint now, StreamBurst& burst);
    std::vector<LinkAction> takeLinkActions();

    // Control-channel operations: they bypass privilege and faults.
    std::uint16_t peekRegister(std::uint32_t address, std::uint32_t& value) const;
    std::uint16_t pokeRegister(std::uint32_t address, std::uint32_t value, TimePoint now);
    std::uint16_t peekMemory(std::uint32_t address, std::uint32_t count, Bytes& out) const;
    std::uint16_t pokeMemory(std::uint32_t address, ByteView data, TimePoint now);
    void reboot(TimePoint now);                          // as if 0xA3E8 := 0xAFFE had been written
    void powerOff(TimePoint now);
    void powerOn(TimePoint now);
    void powerCycle(TimePoint now, unsigned offMs);
    // Another host takes the control channel (see ForeignHold).
    void holdControl(const ForeignHold& hold, TimePoint now);
    // Streams frames of the given size to a host; every lossEvery-th data packet is held back on first send.
    std::string startStream(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize, unsigned intervalMs,
                            unsigned lossEvery, TimePoint now);

    const CameraConfig& config() const { return config_; }
    // Changes one of the camera's timings (applyTiming) from now on.
    std::string setTiming(const std::string& key, const std::string& value) { return applyTiming(config_, key, value); }
    Faults& faults() { return faults_; }
    const Bytes& flashImage(FlashVariant v) const { return flash_.stored(v); }
    bool flashComplete(FlashVariant v) const { return flash_.complete(v); }
    std::string stateText(TimePoint now) const;
    // JSON lines, one per datagram received or event; index is the line number from 0.
    const std::deque<std::string>& log() const { return outbox_.lines(); }
    std::size_t logBase() const { return outbox_.logBase(); }

    Power power() const { return power_; }
    bool booting() const { return bootAt_.has_value(); }
    std::uint64_t mac() const { return registers_.mac(); }
    std::uint32_t ip() const { return registers_.ip(); }
    std::uint32_t mask() const { return registers_.mask(); }
    std::uint32_t gateway() const { return registers_.gateway(); }
    std::string serial() const { return registers_.serial(); }
    std::uint32_t ccp() const { return registers_.privilege().ccp(); }
    std::optional<Endpoint> ccpHolder() const { return registers_.privilege().holder(); }

private:
    // What a step set off, due at `at`: a power cut, or fault switches to set.
    struct Pending {
        TimePoint at;
        std::string after;  // "STEP#N"
        unsigned offMs = 0;
        std::vector<std::pair<std::string, std::string>> settings;  // empty: a power cut
    };
    void boot(TimePoint now);
    void shutDown(TimePoint now);
    // A step passed: the power cuts, the fault switches and the other host waiting for it.
    void onStep(const std::string& step, TimePoint at);
    // Shutdown, boot, power cuts and fault switches due by now, in the order of their times.
    void runDue(TimePoint now);
    void log(const std::string& json, TimePoint now) { outbox_.log(json, now); }

    CameraConfig config_;
    Faults faults_;
    Outbox outbox_;
    Power power_ = Power::On;
    std::optional<TimePoint> bootAt_, shutdownAt_;
    std::vector<Pending> pending_;
    // The parts keep references to the configuration, the faults and the outbox above, and the registers one
    // to the stream source, so they are declared after them.
    StreamSource stream_;
    FlashLoaders flash_;
    Registers registers_;
};

}  // namespace camsim
