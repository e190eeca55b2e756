// One emulated camera: its power, reboot and restart, and the datagrams and time handed to its parts.
#include "Camera.h"


#include <algorithm>
#include <cstdio>
#include <sstream>

namespace camsim {

// The parts take references to outbox_ and stream_, and members are built in declaration order, so
// those two must be declared before the parts that use them.
Camera::Camera(const CameraConfig& config, TimePoint start)
    : config_(config),
      faults_(config.faults),
      outbox_(config.name, start),
      stream_(config_, outbox_, start),
      flash_(config_, faults_, outbox_),
      registers_(config_, faults_, outbox_, stream_) {
    // Worked: an acknowledge leaving in 3 ms with a 300 ms linger gives max(max(3, 20) + 5, 300) =
    // 300 ms, and with a 1000 ms reboot the camera boots 1300 ms after the command; runDue carries
    // out both times.
    registers_.onReboot = [this](TimePoint now, unsigned ackLeavesMs) {
        // Answer first, then go: the acknowledge must leave before the link drops. Until then the camera
        // goes on answering everything, as a real one does while it winds down.
        shutdownAt_ = now + Ms(std::max<unsigned>(std::max<unsigned>(ackLeavesMs, 20) + 5, config_.rebootLingerMs));
        bootAt_ = *shutdownAt_ + Ms(config_.rebootMs);
    };
    // Booting before clearing the log and installing onStep keeps the power-up's log line and boot
    // step out of both.
    boot(start);
    outbox_.link({LinkAction::Up});
    outbox_.clearLog();
    // Steps count from here: the power-up above is the camera's state before anything happens.
    outbox_.onStep = [this](const std::string& step, TimePoint at) { onStep(step, at); };
    if (config_.hold.access != ForeignHold::None) holdControl(config_.hold, start);
}

void Camera::boot(TimePoint now) {
    // A completed image takes effect now.
    for (int v = 0; v < flashVariantCount; ++v)
        if (flash_.takePendingEffect(FlashVariant(v))) registers_.applyFlashEffect(config_.flashEffect[v]);
    registers_.boot(now);
    stream_.boot();
    flash_.boot();
    power_ = Power::On;
    bootAt_.reset();
    // The boot step and log carry the MAC and IP the registers hold after booting.
    const std::string where = ",\"mac\":" + jsonText(macText(registers_.mac())) + ",\"ip\":" + jsonText(ipText(registers_.ip()));
    log("\"event\":\"boot\"" + where, now);
    outbox_.step("boot", now, where);
}

// Leaves bootAt_ alone so that callers decide whether the camera comes back; queued answers are
// dropped, so nothing sent before the cut leaves afterwards.
void Camera::shutDown(TimePoint now) {
    power_ = Power::Off;
    outbox_.dropQueued(now);
    stream_.stop();
    outbox_.link({LinkAction::Down});
}

void Camera::powerOff(TimePoint now) {
    // Returns only when already off with no boot scheduled; during a reboot it cancels the coming
    // boot, so the camera stays off.
    if (power_ == Power::Off && !bootAt_) return;
    bootAt_.reset();
    shutdownAt_.reset();
    shutDown(now);
    log("\"event\":\"power-off\"", now);
}

void Camera::powerOn(TimePoint now) {
    // When the camera is off mid-reboot it boots at once, and boot clears the scheduled boot.
    if (power_ == Power::On) return;
    log("\"event\":\"power-on\"", now);
    boot(now);
    outbox_.link({LinkAction::Up});
}

void Camera::powerCycle(TimePoint now, unsigned offMs) {
    powerOff(now);
    // The boot and link-up happen in runDue once time passes this point.
    bootAt_ = now + Ms(offMs);
}

void Camera::reboot(TimePoint now) {
    // Ignored while off, including during a reboot.
    if (power_ != Power::On) return;
    log("\"event\":\"reboot\",\"ms\":" + std::to_string(config_.rebootMs), now);
    powerCycle(now, config_.rebootMs);
}

void Camera::holdControl(const ForeignHold& hold, TimePoint now) {
    registers_.privilege().hold(hold, now);
    log("\"event\":\"hold\",\"setting\":" + jsonText(foreignHoldText(hold)), now);
}

void Camera::onStep(const std::string& step, TimePoint at) {
    auto& cuts = faults_.powerCuts;
    for (auto it = cuts.begin(); it != cuts.end();) {
        if (it->when.passes(step)) {
            // At least 1 ms after the step, so that the answer to the request that made it has left.
            pending_.push_back({at + Ms(std::max(it->when.delayMs, 1u)), step + "#" + std::to_string(it->when.nth),
                                it->offMs, {}});
            it = cuts.erase(it);  // each cut falls once
        } else {
            ++it;
        }
    }
    auto& later = faults_.later;
    for (auto it = later.begin(); it != later.end();) {
        if (it->when.passes(step)) {
            // Unlike power cuts, these may fall in the same millisecond as the step; the
            // "step#nth" label names their cause in the log.
            pending_.push_back({at + Ms(it->when.delayMs), step + "#" + std::to_string(it->when.nth), 0, it->settings});
            it = later.erase(it);
        } else {
            ++it;
        }
    }
    registers_.privilege().onStep(step, at);
}

void Camera::runDue(TimePoint now) {
    // Handles each event due by now, one per pass in time order, and removes it; a power cycle
    // with 0 ms off is due at once and boots on the next pass. On equal times the shutdown goes
    // first, then the boot, then a pending entry, since only a strictly earlier time replaces t.
    for (;;) {
        // The earliest of the shutdown after a reboot command, the end of a reboot and what steps set off.
        std::optional<TimePoint> t;
        auto consider = [&](std::optional<TimePoint> c) {
            if (c && *c <= now && (!t || *c < *t)) t = c;
        };
        consider(shutdownAt_);
        consider(bootAt_);
        auto next = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) { return a.at < b.at; });
        if (next != pending_.end()) consider(next->at);
        if (!t) return;
        if (shutdownAt_ == t) {
            shutdownAt_.reset();
            shutDown(*t);
        } else if (bootAt_ == t) {
            boot(*t);
            outbox_.link({LinkAction::Up});
        } else {
            // Copied before erase, which invalidates next.
            const Pending p = *next;
            pending_.erase(next);
            // An entry with no settings is a power cut; one with settings changes faults_.
            if (p.settings.empty()) {
                log("\"event\":\"power-cut\",\"after\":" + jsonText(p.after) + ",\"off_ms\":" + std::to_string(p.offMs),
                    p.at);
                powerCycle(p.at, p.offMs);
            } else {
                std::string text;
                for (auto& [key, value] : p.settings) {
                    applyFault(faults_, key, value);  // checked when it was set
                    text += (text.empty() ? "" : " ") + key + "=" + value;
                }
                log("\"event\":\"faults-set\",\"after\":" + jsonText(p.after) + ",\"settings\":" + jsonText(text), p.at);
            }
        }
    }
}

void Camera::onDatagram(Channel channel, ByteView bytes, Endpoint from, TimePoint now, Delivery delivery) {
    if (power_ != Power::On) return;  // a camera that is off hears nothing
    advance(now);
    // Checked again because advance may have run a due shutdown or power cut, and the datagram is
    // then lost.
    if (power_ != Power::On) return;
    switch (channel) {
        case Channel::Gvcp: registers_.onDatagram(bytes, from, now, delivery); break;
        case Channel::Stream: stream_.onDatagram(bytes, from, now); break;
        // Every channel other than GVCP and stream goes to flash_.
        default: flash_.onDatagram(channel, bytes, from, now); break;
    }
}

void Camera::advance(TimePoint now) {
    // Due shutdowns and cuts go first, so the parts of a camera that has just gone off are not
    // advanced.
    runDue(now);
    if (power_ != Power::On) return;
    flash_.advance(now);  // first: another host may be waiting for an image to be stored
    registers_.advance(now);
    stream_.advance(now);
    runDue(now);  // a step just passed may cut the power at once
}

std::optional<TimePoint> Camera::nextEvent() const {
    std::optional<TimePoint> t;
    auto consider = [&](std::optional<TimePoint> c) {
        if (c && (!t || *c < *t)) t = c;
    };
    // Queued outgoing datagrams count even while off; the parts count only while on.
    for (auto& o : outbox_.queued()) consider(o.due);
    consider(bootAt_);
    consider(shutdownAt_);
    for (auto& p : pending_) consider(p.at);
    if (power_ == Power::On) {
        consider(registers_.nextEvent());
        consider(flash_.nextEvent());
        consider(stream_.nextEvent());
    }
    // Empty when nothing at all is scheduled.
    return t;
}

std::vector<Outgoing> Camera::takeDue(TimePoint now) { return outbox_.takeDue(now); }

void Camera::takeDuePackets(TimePoint now, StreamBurst& burst) {
    // No stream packets once a reboot's shutdown is set, although the camera goes on answering
    // other requests until then.
    if (power_ == Power::On && !shutdownAt_) stream_.takeDuePackets(now, burst);
}

std::vector<LinkAction> Camera::takeLinkActions() { return outbox_.takeLinkActions(); }

std::uint16_t Camera::peekRegister(std::uint32_t a, std::uint32_t& v) const { return registers_.peekRegister(a, v); }

std::uint16_t Camera::pokeRegister(std::uint32_t a, std::uint32_t v, TimePoint now) {
    return registers_.pokeRegister(a, v, now);
}

std::uint16_t Camera::peekMemory(std::uint32_t a, std::uint32_t count, Bytes& out) const {
    return registers_.peekMemory(a, count, out);
}

std::uint16_t Camera::pokeMemory(std::uint32_t a, ByteView data, TimePoint now) {
    return registers_.pokeMemory(a, data, now);
}

std::string Camera::startStream(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize,
                                unsigned intervalMs, unsigned lossEvery, TimePoint now) {
    if (power_ != Power::On) return "camera is off";
    return stream_.start(to, frames, frameSize, packetSize, intervalMs, lossEvery, now);
}

std::string Camera::stateText(TimePoint now) const {
    std::ostringstream o;
    o << "name=" << config_.name << "\n";
    // "rebooting" covers both the linger after a reboot command (on, with shutdown set) and the
    // off time of a power cycle (off, with boot set).
    o << "power=" << (power_ == Power::On ? (shutdownAt_ ? "rebooting" : "on") : (bootAt_ ? "rebooting" : "off")) << "\n";
    o << "mac=" << macText(mac()) << "\n";
    o << "ip=" << ipText(ip()) << "\nmask=" << ipText(mask()) << "\ngateway=" << ipText(gateway()) << "\n";
    o << "model=" << registers_.model() << "\nserial=" << serial() << "\nfirmware_name=" << registers_.firmwareName()
      << "\ndevice_version=" << registers_.deviceVersion() << "\n";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%X", ccp());
    auto holder = ccpHolder();
    o << "ccp=" << buf << "\nccp_holder=" << (holder ? endpointText(*holder) : std::string("none")) << "\n";
    o << "heartbeat_ms=" << registers_.privilege().heartbeatMs() << "\n";
    // Idle time is shown only while a holder exists.
    if (holder) o << "ccp_idle_ms=" << std::chrono::duration_cast<Ms>(now - registers_.privilege().holderSeen()).count() << "\n";
    o << "foreign_hold=" << registers_.privilege().foreignText() << "\n";
    o << "persistent_ip=" << ipText(registers_.persistentIp()) << "\nip_config=" << registers_.ipConfig() << "\n";
    o << "user_name=" << registers_.userName() << "\n";
    for (int v = 0; v < flashVariantCount; ++v)
        o << "flash_" << flashVariantName(FlashVariant(v)) << "=" << flash_.describe(FlashVariant(v)) << "\n";
    o << "first_url=" << registers_.firstUrlText() << "\n";
    o << "faults=" << describeFaults(faults_) << "\n";
    return o.str();
}

}  // namespace camsim
