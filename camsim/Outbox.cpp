// The shared outgoing queue and log of one emulated camera, and the log's text helpers.
#include "Outbox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace camsim {

// Any value outside the enum is named "?".
const char* channelName(Channel c) {
    switch (c) {
        case Channel::Gvcp: return "gvcp";
        case Channel::Srec: return "flash-srec";
        case Channel::Pof: return "flash-pof";
        case Channel::Bin: return "flash-bin";
        case Channel::Stream: return "stream";
    }
    return "?";
}

std::string endpointText(Endpoint e) { return ipText(e.ip) + ":" + std::to_string(e.port); }

void Outbox::log(const std::string& json, TimePoint now) {
    char t[32];
    // t_ms is milliseconds since start_ with three decimals, e.g. 1.5 ms logs as 1.500.
    std::snprintf(t, sizeof t, "%.3f", std::chrono::duration<double, std::milli>(now - start_).count());
    log_.push_back("{\"t_ms\":" + std::string(t) + ",\"camera\":" + jsonText(name_) + "," + json + "}");
    // Keep memory bounded on long runs; the line numbers stay stable through logBase_.
    if (log_.size() > 200000) log_.pop_front(), ++logBase_;
}

void Outbox::step(const std::string& name, TimePoint now, const std::string& extra, TimePoint at) {
    // A held step is only recorded; its count N and the onStep call happen at release, in held
    // order.
    if (holding_) return held_.push_back({name, extra, now, at});
    log("\"event\":\"step\",\"step\":" + jsonText(name) + ",\"n\":" + std::to_string(++stepCounts_[name]) + extra, now);
    // A default `at` is earlier than any run time, so the handler gets now.
    if (onStep) onStep(name, std::max(at, now));
}

void Outbox::releaseSteps() {
    holding_ = false;
    // held_ is emptied and holding_ cleared before the replay, so the replayed steps log directly
    // instead of being held again.
    for (auto& s : std::exchange(held_, {})) step(s.name, s.now, s.extra, s.at);
}

void Outbox::dropQueued(TimePoint when) {
    // Only datagrams due strictly after `when` are removed; one due exactly at `when` still
    // leaves.
    std::erase_if(out_, [&](const Outgoing& o) { return o.due > when; });
}

std::vector<Outgoing> Outbox::takeDue(TimePoint now) {
    std::vector<Outgoing> due, later;
    for (auto& o : out_) (o.due <= now ? due : later).push_back(std::move(o));
    out_ = std::move(later);
    // The stable sort keeps queue order among datagrams with equal due times.
    std::stable_sort(due.begin(), due.end(), [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
    return due;
}

std::vector<LinkAction> Outbox::takeLinkActions() { return std::exchange(actions_, {}); }

bool dropShare(double share, unsigned& counter) {
    unsigned n = counter++;
    // Drops when floor((n+1)·share) passes floor(n·share). With share 0.25, calls 0–2 pass and
    // call 3 drops; with 0 nothing drops.
    return static_cast<unsigned long>((n + 1) * share) > static_cast<unsigned long>(n * share);
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    // At least four hex digits, more for larger values; the buffer fits the quotes and eight
    // digits.
    std::snprintf(buf, sizeof buf, "\"0x%04X\"", v);
    return buf;
}

std::string jsonText(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else o += c;
    }
    return o + "\"";
}

}  // namespace camsim
