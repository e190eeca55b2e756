// Surroundings without a network, answering from a script.
#include "ScriptedSurroundings.h"

#include "VexowireWinsock/VexowireWinsock.h"
#include "device/CameraRegisters.h"
#include "device/Ping.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {

// Formats without zero padding, so 0x0A00 prints as "0xA00". The steps() filter depends on that
// exact text.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// " (status N)" after an access that was not answered with 0.
std::string statusNote(int status) { return status == 0 ? "" : " (status " + std::to_string(status) + ")"; }

// Hands out scripted results one at a time. Once the queue is used up, every later call gets the
// fallback; for the callers below that fallback is 0.
template <typename T>
T nextOr(std::deque<T>& queue, T otherwise) {
    if (queue.empty()) return otherwise;
    const T next = queue.front();
    queue.pop_front();
    return next;
}

// One letter of a script whose last letter repeats.
char letterAt(const std::string& script, size_t& index) {
    // The index goes up on every call, even past the end, and std::min clamps it to the last
    // letter. With "SO", calls give S, O, O, O. An empty script always gives 'N', and its index
    // stays where it is.
    return script.empty() ? 'N' : script[std::min(index++, script.size() - 1)];
}

// Each access first checks that this session is still live. It then takes its status from the
// surroundings' per-address script and logs one entry. Reads and writes go to the shared register
// and memory tables, so every session sees the same camera.
class ScriptedSession final : public CameraSession {
public:
    explicit ScriptedSession(ScriptedSurroundings& world, std::string mac, std::string model)
        : world_(world), id_(world.startSession()), mac_(std::move(mac)), model_(std::move(model)) {}
    ~ScriptedSession() override { world_.endSession(id_); }

    int readRegister(uint32_t address, uint32_t& value) override {
        if (!live("read " + hex(address))) return CameraResult::SessionEnded;
        // The privilege letters apply only when answers has no script at all for this address. Any
        // scripted answer for it overrides them.
        const bool privilege = address == kRegControlPrivilege && world_.answers.count(address) == 0;
        const Answer answer = privilege ? world_.privilegeAnswer() : world_.answer(address);
        world_.note("read " + hex(address) + statusNote(answer.status));
        // The value is stored only on status 0, so a refused or lost read leaves the caller's
        // variable as it was. The map's operator[] gives 0 for a register the table never held.
        if (answer.status == 0) value = answer.value.value_or(world_.registers[address]);
        return answer.status;
    }
    int writeRegister(uint32_t address, uint32_t value) override {
        if (!live("write " + hex(address))) return CameraResult::SessionEnded;
        const Answer answer = world_.answer(address);
        world_.note("write " + hex(address) + "=" + hex(value) + statusNote(answer.status));
        // takesEffect models a write the camera carried out although its answer was refused or
        // lost.
        if (answer.status == 0 || answer.takesEffect) world_.registers[address] = value;
        return answer.status;
    }
    int readMemory(uint32_t address, std::span<uint8_t> destination) override {
        if (!live("readmem " + hex(address))) return CameraResult::SessionEnded;
        const Answer answer = world_.answer(address);
        world_.note("readmem " + hex(address) + " " + std::to_string(destination.size()) + statusNote(answer.status));
        // Bytes never written read as 0 through the map's operator[], which also inserts them into
        // memory.
        if (answer.status == 0)
            for (size_t i = 0; i < destination.size(); ++i)
                destination[i] = world_.memory[address + static_cast<uint32_t>(i)];
        return answer.status;
    }
    int writeMemory(uint32_t address, std::span<const uint8_t> source) override {
        if (!live("writemem " + hex(address))) return CameraResult::SessionEnded;
        const Answer answer = world_.answer(address);
        world_.note("writemem " + hex(address) + " " + std::to_string(source.size()) + statusNote(answer.status));
        if (answer.status == 0 || answer.takesEffect)
            for (size_t i = 0; i < source.size(); ++i) world_.memory[address + static_cast<uint32_t>(i)] = source[i];
        return answer.status;
    }
    std::string firmwareName() override {
        if (!live("firmware name")) return "";
        world_.note("firmware name");
        const auto named = world_.firmwareNames.find(mac_);
        // Looked up by this session's MAC, so scripted names follow the camera, not the session.
        return named != world_.firmwareNames.end() ? named->second : model_;
    }
    int readDescriptorFile(DescriptorFile& file) override {
        // Cleared before the liveness check, so an ended session hands back an empty descriptor
        // file.
        file = {};
        if (!live("read descriptor file")) return CameraResult::SessionEnded;
        world_.note("read descriptor file" + statusNote(world_.descriptorReadStatus));
        // Copied even when descriptorReadStatus is not 0, so a failing read can still deliver
        // scripted contents.
        file = world_.descriptor;
        return world_.descriptorReadStatus;
    }
    int writeDescriptorFile(const std::string& path, const std::string& announcedName) override {
        if (!live("write descriptor file")) return CameraResult::SessionEnded;
        const int result = world_.nextDescriptorWrite();
        world_.note("write descriptor file " + path + " as " + announcedName + statusNote(result));
        return result;
    }

private:
    // An access on a session that a discovery ended reaches no camera; the log says so.
    bool live(const std::string& access) {
        if (world_.live(id_)) return true;
        world_.note(access + " on an ended session");
        return false;
    }

    ScriptedSurroundings& world_;
    const int id_;
    std::string mac_, model_;
};

class ScriptedEcho final : public EchoProbe {
public:
    explicit ScriptedEcho(ScriptedSurroundings& world) : world_(world) {}
    bool echo(uint32_t address, uint32_t timeoutMilliseconds) override { return world_.echo(address, timeoutMilliseconds); }

private:
    ScriptedSurroundings& world_;
};

// The loaders in the order of ImageLoader.
constexpr const char* kLoaderNames[] = {"srec", "pof", "bin"};

}  // namespace

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

ScriptedSurroundings::ScriptedSurroundings() = default;
ScriptedSurroundings::~ScriptedSurroundings() = default;

int ScriptedSurroundings::startSession() {
    // Session ids start at 1 and count up, and none is handed out twice.
    live_.insert(++sessions_);
    return sessions_;
}

void ScriptedSurroundings::endSession(int session) {
    // Logs "close" only if the session was still live. A session that a discovery already ended
    // logs nothing more when it is destroyed.
    if (live_.erase(session) != 0) note("close");
}

void ScriptedSurroundings::note(const std::string& entry) {
    // Any entry resets the sleep run, so a sleep after another entry starts a new "sleep" line.
    log.push_back(annotate ? entry + annotate(entry) : entry);
    sleptLast_ = 0;
}

Answer ScriptedSurroundings::answer(uint32_t address) {
    const auto scripted = answers.find(address);
    // An unscripted address, or an empty script, is answered with status 0 and no value of its
    // own.
    if (scripted == answers.end() || scripted->second.empty()) return {};
    // One counter per address, shared by reads, writes and memory accesses alike. A write and a
    // read at one address therefore consume the same script in turn.
    size_t& index = answered_[address];
    const Answer answer = scripted->second[std::min(index++, scripted->second.size() - 1)];
    // The library gave up only after all its attempts.
    if (answer.status == kLost) now += kLostAnswerMicroseconds;
    return answer;
}

bool ScriptedSurroundings::echo(uint32_t address, uint32_t timeoutMilliseconds) {
    const bool answered = letterAt(echoAnswers, echoes_) == 'Y';
    note("echo " + dotted(address) + " " + std::to_string(timeoutMilliseconds) + (answered ? " answered" : " silent"));
    // An answered echo costs 1 ms of clock; a silent one costs its full timeout. A 100 ms timeout
    // adds 100000 µs.
    now += answered ? 1000 : int64_t{timeoutMilliseconds} * 1000;
    return answered;
}

Answer ScriptedSurroundings::privilegeAnswer() {
    char letter = 'H';
    if (!privilegeAnswers.empty()) letter = letterAt(privilegeAnswers, privilegeReads_);
    else letter = lastProbe_ == 'O' ? 'F' : lastProbe_ == 'N' ? 'N' : 'H';
    switch (letter) {
        // Status 0 with value 0: the privilege is free.
        case 'F': return {0, 0u};
        case 'D': return {kAccessDenied};
        case 'N':
            now += kLostAnswerMicroseconds;
            return {kLost};
        // 'H', and any letter not listed above, reads as held by this session.
        default: return {0, kSessionPrivilege};
    }
}

int ScriptedSurroundings::nextDescriptorWrite() { return nextOr(descriptorWriteResults, 0); }

Camera* ScriptedSurroundings::add(const SeenCamera& seen) {
    // Every scripted camera is built as found on the one adapter of the script, with the adapter's
    // mask.
    auto* camera = new Camera(discoveryAck(seen.model, seen.mac, seen.address, kAdapterMask, seen.serial), kAdapter,
                              kAdapterMask);
    list_.append(camera);
    // Recorded so that a discovery without a script of its own finds these cameras again.
    lastSeen_.push_back(seen);
    return camera;
}

void ScriptedSurroundings::discover() {
    // A pass may destroy the camera of a session still open: the surroundings end such sessions first.
    for (const int session : std::set<int>(live_)) endSession(session);
    note("discover");
    std::vector<SeenCamera> seen = lastSeen_;
    if (!discoveries.empty()) {
        seen = discoveries.front();
        // The last scripted pass stays at the front, so it repeats for every later discovery.
        if (discoveries.size() > 1) discoveries.pop_front();
    }
    // A restart ends the old objects: the procedure must hold on to none of them.
    while (list_.size() > 0) list_.remove(list_.size() - 1);
    // Cleared before add() refills it. seen is a copy, so it stays intact.
    lastSeen_.clear();
    for (const SeenCamera& camera : seen) add(camera);
}

OpenedSession ScriptedSurroundings::open(Camera* camera) {
    // A positive count goes down by one per open. The open that finds it already at 0 sets
    // libraryMissing, and the flag then stays set. With 2, the first two opens pass and the third
    // throws. -1 never counts.
    if (libraryOpensLeft > 0) --libraryOpensLeft;
    else if (libraryOpensLeft == 0) libraryMissing = true;
    if (libraryMissing) {
        note("open " + std::string(camera->getMACAddress()) + ": no library");
        throw Vexowire_RETURN{Vexowire_ERROR_LIBRARY_NOT_LOADED};
    }
    OpenedSession opened;
    // A non-zero open status returns no session object, only the status.
    opened.status = nextOr(openResults, 0);
    note("open " + std::string(camera->getMACAddress()) + (opened.status == 0 ? "" : " fails"));
    if (opened.status == 0)
        opened.session = std::make_unique<ScriptedSession>(*this, camera->getMACAddress(), camera->getModelName());
    return opened;
}

ProbeAnswer ScriptedSurroundings::probe(Camera*, uint32_t timeoutMilliseconds) {
    // Remembered for privilegeAnswer, whose default follows the most recent probe.
    const char answer = letterAt(probeAnswers, probes_);
    lastProbe_ = answer;
    note(std::string("probe ") + answer + " " + std::to_string(timeoutMilliseconds));
    // Only a probe that got no answer costs its timeout; every other probe costs 1 ms.
    now += answer == 'N' ? int64_t{timeoutMilliseconds} * 1000 : 1000;
    switch (answer) {
        case 'S': return ProbeAnswer::Same;
        case 'O': return ProbeAnswer::Other;
        case 'F': return ProbeAnswer::Failed;
        // 'N', and any letter not listed, gives None.
        default: return ProbeAnswer::None;
    }
}

int ScriptedSurroundings::forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) {
    const int result = nextOr(forceResults, 0);
    note("force " + std::string(camera->getMACAddress()) + " " + dotted(address) + (result == 0 ? "" : " refused"));
    // The camera takes the new address only on success, so a refused FORCEIP leaves its address as
    // it was.
    if (result == 0) camera->takeAddress(address, mask, gateway);
    return result;
}

std::unique_ptr<EchoProbe> ScriptedSurroundings::openEchoProbe() {
    if (echoUnavailable) {
        note("echo unavailable");
        throw Ping::kUnavailable;
    }
    return std::make_unique<ScriptedEcho>(*this);
}

uint32_t ScriptedSurroundings::randomDraw() {
    // An empty list draws 0; otherwise the last draw repeats once the list is used up.
    return draws.empty() ? 0 : draws[std::min(draws_++, draws.size() - 1)];
}

int ScriptedSurroundings::programImage(ImageLoader loader, uint32_t address, const std::string& path) {
    const int result = nextOr(flashResults, 0);
    // The loader's enum value indexes kLoaderNames, so only the three listed loaders can be named.
    note(std::string("flash ") + kLoaderNames[static_cast<int>(loader)] + " " + path + " to " + dotted(address) + statusNote(result));
    return result;
}

void ScriptedSurroundings::sleep(uint32_t milliseconds) {
    // The clock counts microseconds, hence the factor 1000.
    now += int64_t{milliseconds} * 1000;
    // A wait shown on the status line sleeps in slices: sleeps in a row make one entry.
    const int64_t slept = sleptLast_ + milliseconds;
    // A sleep right after a sleep replaces the previous entry. sleep(100) and then sleep(50) leave
    // one "sleep 150".
    if (sleptLast_ > 0) log.pop_back();
    note("sleep " + std::to_string(slept));
    // Set after note(), because note() resets it to 0.
    sleptLast_ = slept;
}

std::vector<std::string> ScriptedSurroundings::only(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& entry : log)
        for (const char* prefix : prefixes)
            if (entry.rfind(prefix, 0) == 0) {
                out.push_back(entry);
                break;
            }
    return out;
}

std::vector<std::string> ScriptedSurroundings::steps() const {
    std::vector<std::string> out;
    for (const std::string& entry : log) {
        // "read 0xA00" matches the privilege reads as hex() prints them.
        if (entry.rfind("probe", 0) == 0 || entry.rfind("read 0xA00", 0) == 0) continue;
        // The sleeps between probes make one wait.
        if (entry.rfind("sleep ", 0) == 0 && !out.empty() && out.back().rfind("sleep ", 0) == 0)
            out.back() = "sleep " + std::to_string(std::stoll(out.back().substr(6)) + std::stoll(entry.substr(6)));
        else
            out.push_back(entry);
    }
    return out;
}

std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so an empty line gives one empty field, not none.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, a doubled quote stands for one literal quote: a,"b,""c""" gives the two
        // fields a and b,"c".
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\n' || quoted) {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> ScriptedSurroundings::history(std::initializer_list<int> columns) const {
    std::vector<std::string> cut;
    for (const std::string& line : historyLines.lines) {
        const std::vector<std::string> fields = csvFields(line);
        std::string kept;
        for (int column : columns) {
            // The test on the column as well keeps the separator after an empty first field:
            // columns {7, 8} with an empty action give "|file".
            if (!kept.empty() || column != *columns.begin()) kept += '|';
            // A line with fewer fields than the column shows "<missing>" instead of failing.
            kept += static_cast<size_t>(column) < fields.size() ? fields[static_cast<size_t>(column)] : "<missing>";
        }
        cut.push_back(kept);
    }
    return cut;
}

}  // namespace testsupport
