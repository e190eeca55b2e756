// What the parts of one emulated camera share: the datagrams they send, the link changes they ask for, the log.
#pragma once

#include "Bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace camsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Ms = std::chrono::milliseconds;

// Which of the camera's sockets a datagram came in on or leaves by.
enum class Channel { Gvcp, Srec, Pof, Bin, Stream };
const char* channelName(Channel c);

struct Endpoint {
    std::uint32_t ip = 0;  // host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};
std::string endpointText(Endpoint e);

struct Outgoing {
    Channel via = Channel::Gvcp;
    Endpoint to;
    bool broadcast = false;  // to 255.255.255.255 at to.port
    Bytes bytes;
    TimePoint due;
};

// Changes the front end makes to the camera's interface.
struct LinkAction {
    enum Kind { Down, Up, SetAddress } kind = Down;
    std::uint32_t ip = 0, mask = 0, gateway = 0;
};

class Outbox {
public:
    Outbox(std::string cameraName, TimePoint start) : name_(std::move(cameraName)), start_(start) {}

    void queue(Outgoing o) { out_.push_back(std::move(o)); }
    void link(LinkAction a) { actions_.push_back(a); }
    // One JSON line; json holds the fields after "t_ms" and "camera".
    void log(const std::string& json, TimePoint now);
    // The camera passed a step boundary (a name of stepNames()): a log line {"event":"step","step":NAME,"n":N,...}
    // with N counting this step since the camera started, then the step handler. extra: more fields, each with a
    // leading comma. at: when the step takes effect, if later than now (an acknowledge that leaves later).
    void step(const std::string& name, TimePoint now, const std::string& extra = "", TimePoint at = {});
    std::function<void(const std::string& name, TimePoint at)> onStep;
    // While a command is handled its steps wait, so that they follow its log line.
    void holdSteps() { holding_ = true; }
    void releaseSteps();

    // Datagrams due by now, oldest first.
    std::vector<Outgoing> takeDue(TimePoint now);
    std::vector<LinkAction> takeLinkActions();
    // A camera that loses power at `when` sends nothing that was to leave after it.
    void dropQueued(TimePoint when);
    const std::vector<Outgoing>& queued() const { return out_; }

    const std::deque<std::string>& lines() const { return log_; }
    std::size_t logBase() const { return logBase_; }
    void clearLog() { log_.clear(), stepCounts_.clear(); }

private:
    std::string name_;
    TimePoint start_;
    std::vector<Outgoing> out_;
    std::vector<LinkAction> actions_;
    std::deque<std::string> log_;
    std::size_t logBase_ = 0;
    std::map<std::string, unsigned> stepCounts_;
    struct HeldStep {
        std::string name, extra;
        TimePoint now, at;
    };
    bool holding_ = false;
    std::vector<HeldStep> held_;
};

// Evenly spread drops: with share 0.5 every second call says drop, with 1 every call.
bool dropShare(double share, unsigned& counter);

// Log field helpers: a quoted, escaped JSON text and a quoted "0x%04X" number.
std::string jsonText(const std::string& s);
std::string hex32(std::uint32_t v);

}  // namespace camsim
