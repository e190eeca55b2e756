// The camera's control channel privilege (CCP, 0x0A00) and heartbeat timeout (0x0938) as GigE Vision defines them,
// and the other host on the network that may hold the privilege instead of the host under test.
#pragma once

#include "Config.h"
#include "Outbox.h"

#include <cstdint>
#include <optional>
#include <string>

namespace camsim {

class Privilege {
public:
    Privilege(const CameraConfig& config, Outbox& outbox);

    // Whether a command from `from` may touch `address`. With exclusive access (CCP bit 0) the holder's socket is
    // the only one served; with control access (bit 1) others may read; without privilege nobody may write, except
    // CCP itself, which is how control is taken. DISCOVERY and FORCEIP are not asked here.
    std::uint16_t check(Endpoint from, bool write, std::uint32_t address) const;
    // A command from the network arrived: any command of the holder counts as its heartbeat.
    void heard(Endpoint from, TimePoint now);
    // A CCP write from the network that check() let through: non-zero takes control, 0 gives it up.
    void write(Endpoint from, std::uint32_t value, TimePoint now);
    // The control channel's own write of CCP (no sender): sets the value; 0 ends every grant.
    void poke(std::uint32_t value);
    std::uint16_t setHeartbeat(std::uint32_t ms);

    // The other host wants control from now on (or from its trigger step on); "none" lets go.
    void hold(const ForeignHold& hold, TimePoint now);
    // A step the camera passed; the other host may be waiting for it.
    void onStep(const std::string& step, TimePoint at);
    // Ends a grant whose holder fell silent, lets the other host take a free channel or let go of it.
    void advance(TimePoint now);
    std::optional<TimePoint> nextEvent() const;
    // Power-up: nobody holds control, the heartbeat timeout is the default; a host that takes control after
    // every boot takes it now.
    void boot(TimePoint now);

    std::uint32_t ccp() const { return ccp_; }
    std::optional<Endpoint> holder() const { return holder_; }
    TimePoint holderSeen() const { return holderSeen_; }
    std::uint32_t heartbeatMs() const { return heartbeatMs_; }
    // "none", or the other host's setting and whether it holds control now.
    std::string foreignText() const;

private:
    Endpoint foreignEndpoint() const;
    void release(const char* why, TimePoint now);

    const CameraConfig& config_;
    Outbox& outbox_;
    std::uint32_t ccp_ = 0, heartbeatMs_ = 3000;
    std::optional<Endpoint> holder_;
    TimePoint holderSeen_;
    ForeignHold foreign_;
    bool armed_ = false;                   // the other host waits for its trigger step
    std::optional<TimePoint> wantsFrom_;   // ... then wants control from this time on
    bool foreignHolds_ = false;
    TimePoint foreignSince_;
};

}  // namespace camsim
