// The control channel privilege and heartbeat, and the other host that holds the camera when a test says so.
#include "Privilege.h"

#include "Protocol.h"

#include <algorithm>

namespace camsim {

using namespace proto;

Privilege::Privilege(const CameraConfig& config, Outbox& outbox)
    : config_(config), outbox_(outbox), heartbeatMs_(config.heartbeatDefaultMs) {}

std::uint16_t Privilege::check(Endpoint from, bool write, std::uint32_t address) const {
    if (holder_ && *holder_ == from) return statusSuccess;
    if (holder_ && (ccp_ & 1)) return statusAccessDenied;
    if (write && address != regCcp) return statusAccessDenied;
    if (write && holder_) return statusAccessDenied;
    return statusSuccess;
}

void Privilege::heard(Endpoint from, TimePoint now) {
    if (holder_ && *holder_ == from) holderSeen_ = now;
}

void Privilege::write(Endpoint from, std::uint32_t value, TimePoint now) {
    if (!value) {
        holder_.reset();
        ccp_ = 0;
        return;
    }
    holder_ = from;
    holderSeen_ = now;
    ccp_ = value;
    outbox_.step("session", now, ",\"holder\":" + jsonText(endpointText(from)) + ",\"ccp\":" + std::to_string(value));
}

void Privilege::poke(std::uint32_t value) {
    ccp_ = value;
    if (!value) holder_.reset(), foreignHolds_ = false;
}

std::uint16_t Privilege::setHeartbeat(std::uint32_t ms) {
    if (ms == 0) return statusInvalidParameter;
    heartbeatMs_ = std::max<std::uint32_t>(ms, 500);  // the standard's smallest timeout
    return statusSuccess;
}

Endpoint Privilege::foreignEndpoint() const {
    if (foreign_.fromIp) return {foreign_.fromIp, foreign_.fromPort};
    // The highest host address of the camera's own subnet: a host beside the one under test.
    return {(config_.ip & config_.mask) | (~config_.mask - 1), foreign_.fromPort};
}

void Privilege::hold(const ForeignHold& h, TimePoint now) {
    if (foreignHolds_) release("replaced", now);
    foreign_ = h;
    armed_ = h.access != ForeignHold::None && h.hasAfter;
    wantsFrom_.reset();
    if (h.access != ForeignHold::None && !h.hasAfter) wantsFrom_ = now;
}

void Privilege::onStep(const std::string& step, TimePoint at) {
    if (armed_ && foreign_.after.passes(step)) {
        armed_ = false;
        wantsFrom_ = at + Ms(foreign_.after.delayMs);
    }
}

void Privilege::release(const char* why, TimePoint now) {
    outbox_.log("\"event\":\"foreign-release\",\"holder\":" + jsonText(endpointText(foreignEndpoint())) +
                    ",\"why\":" + jsonText(why),
                now);
    foreignHolds_ = false;
    holder_.reset();
    ccp_ = 0;
}

void Privilege::advance(TimePoint now) {
    if (foreignHolds_) {
        // Its heartbeat reaches the camera in time, as long as it holds control.
        holderSeen_ = now;
        if (foreign_.ms && now - foreignSince_ >= Ms(foreign_.ms)) release("time", now);
    } else if (holder_ && now - holderSeen_ > Ms(heartbeatMs_)) {
        outbox_.log("\"event\":\"privilege-expired\",\"holder\":" + jsonText(endpointText(*holder_)), now);
        holder_.reset();
        ccp_ = 0;
    }
    if (wantsFrom_ && now >= *wantsFrom_ && !holder_) {
        // The other host polls for the channel and takes it the moment it is free; it takes it once per want.
        wantsFrom_.reset();
        foreignHolds_ = true;
        foreignSince_ = holderSeen_ = now;
        holder_ = foreignEndpoint();
        ccp_ = foreign_.access;
        outbox_.log("\"event\":\"foreign-control\",\"holder\":" + jsonText(endpointText(*holder_)) + ",\"access\":\"" +
                        (foreign_.access == ForeignHold::Exclusive ? "exclusive" : "control") +
                        "\",\"ms\":" + std::to_string(foreign_.ms),
                    now);
    }
}

std::optional<TimePoint> Privilege::nextEvent() const {
    std::optional<TimePoint> t;
    auto consider = [&](std::optional<TimePoint> c) {
        if (c && (!t || *c < *t)) t = c;
    };
    if (foreignHolds_ && foreign_.ms) consider(foreignSince_ + Ms(foreign_.ms));
    else if (holder_) consider(holderSeen_ + Ms(heartbeatMs_) + Ms(1));
    if (wantsFrom_ && !holder_) consider(*wantsFrom_);
    return t;
}

void Privilege::boot(TimePoint now) {
    // The privilege does not survive a restart, neither ours nor the other host's.
    ccp_ = 0;
    holder_.reset();
    foreignHolds_ = false;
    heartbeatMs_ = config_.heartbeatDefaultMs;
    // A host still waiting for the channel goes on waiting; one that takes it after every boot wants it now.
    if (!wantsFrom_ && foreign_.access != ForeignHold::None && foreign_.everyBoot && !armed_) wantsFrom_ = now;
}

std::string Privilege::foreignText() const {
    std::string s = foreignHoldText(foreign_);
    if (foreign_.access == ForeignHold::None) return s;
    return s + (foreignHolds_ ? " holding" : armed_ ? " waiting-for-step" : wantsFrom_ ? " wanting" : " done");
}

}  // namespace camsim
