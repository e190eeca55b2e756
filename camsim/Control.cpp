// The control channel's commands: read and change a camera's state, faults and power, and read the command log.
#include "Server.h"

#include "Protocol.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace camsim {

namespace {

// Splits on any run of whitespace; a blank line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// The KEY=VALUE words of a request from its third word on; an error reply when one has no "=".
using Settings = std::vector<std::pair<std::string, std::string>>;
// Starts at index 2 because words 0 and 1 are the command and the camera; each word is split at
// its first '=', so a value may hold further '=' signs and may be empty.
std::string keyValues(const std::vector<std::string>& w, Settings& out) {
    for (std::size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos) return "error: expected KEY=VALUE: " + w[i] + "\n";
        out.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
    }
    return {};
}

std::string statusError(std::uint16_t status) {
    char buf[48];
    // Formats a non-zero status as four uppercase hex digits for the reply.
    std::snprintf(buf, sizeof buf, "error: status 0x%04X\n", status);
    return buf;
}

}  // namespace

Server::Site* Server::find(const std::string& name) {
    // Linear search by configured name; parseConfig rejects duplicate names, so the first match is
    // the only one.
    for (auto& s : sites_)
        if (s->camera->config().name == name) return s.get();
    return nullptr;
}

// Every reply starts with ok or error and ends in a newline. list, quit and log work without a
// camera; every other command needs a camera name as its second word.
std::string Server::control(const std::string& line) {
    auto w = words(line);
    if (w.empty()) return "error: empty request\n";
    const std::string& cmd = w[0];
    TimePoint now = Clock::now();
    if (cmd == "list") {
        std::string out = "ok\n";
        for (auto& s : sites_) {
            auto& c = *s->camera;
            // One line per camera: name, MAC, IP and on or off.
            out += c.config().name + " " + macText(c.mac()) + " " + ipText(c.ip()) + " " +
                   (c.power() == Power::On ? "on" : "off") + "\n";
        }
        return out;
    }
    if (cmd == "quit") {
        // Only sets the flag; the reply is still returned to the caller.
        stop_ = true;
        return "ok\n";
    }
    if (cmd == "log") {
        // log [CAMERA|all] [FROM]: lines FROM.. of the common log; the first line tells where the next call starts.
        std::string who = w.size() > 1 ? w[1] : "all";
        std::uint32_t from = 0;
        if (w.size() > 2 && !parseU32(w[2], from)) return "error: bad line number\n";
        if (who != "all" && !find(who)) return "error: no camera " + who + "\n";
        std::size_t end = allLogBase_ + allLog_.size();
        std::string out = "ok next=" + std::to_string(end) + "\n";
        // A camera's lines are picked by a substring match on its JSON camera field.
        std::string tag = "\"camera\":\"" + who + "\"";
        for (std::size_t i = std::max<std::size_t>(from, allLogBase_); i < end; ++i) {
            const std::string& line = allLog_[i - allLogBase_];
            if (who == "all" || line.find(tag) != std::string::npos) out += line + "\n";
        }
        return out;
    }
    if (w.size() < 2) return "error: " + cmd + " needs a camera name\n";
    Site* site = find(w[1]);
    if (!site) return "error: no camera " + w[1] + "\n";
    Camera& cam = *site->camera;
    // Runs the camera's due events first, so its state, registers and power reflect the current
    // time before the command acts.
    cam.advance(now);

    if (cmd == "state") return "ok\n" + cam.stateText(now);
    if (cmd == "readreg") {
        if (w.size() < 3) return "error: readreg CAMERA ADDRESS...\n";
        std::string out = "ok\n";
        for (std::size_t i = 2; i < w.size(); ++i) {
            std::uint32_t a, v;
            if (!parseU32(w[i], a)) return "error: bad address " + w[i] + "\n";
            // Stops at the first address the camera refuses and returns only that status, dropping
            // values already read.
            if (auto s = cam.peekRegister(a, v)) return statusError(s);
            char buf[24];
            std::snprintf(buf, sizeof buf, "0x%08X\n", v);
            out += buf;
        }
        return out;
    }
    if (cmd == "writereg") {
        std::uint32_t a, v;
        if (w.size() != 4 || !parseU32(w[2], a) || !parseU32(w[3], v)) return "error: writereg CAMERA ADDRESS VALUE\n";
        if (auto s = cam.pokeRegister(a, v, now)) return statusError(s);
        return "ok\n";
    }
    if (cmd == "readmem") {
        std::uint32_t a, n;
        if (w.size() != 4 || !parseU32(w[2], a) || !parseU32(w[3], n) || n > (1u << 20)) return "error: readmem CAMERA ADDRESS COUNT\n";
        // Any count: read the aligned words around it and cut.
        std::uint32_t start = a & ~3u, end = (a + n + 3) & ~3u;
        Bytes data;
        if (auto s = cam.peekMemory(start, end - start, data)) return statusError(s);
        return "ok\n" + toHex(ByteView(data).subspan(a - start, n)) + "\n";
    }
    if (cmd == "writemem") {
        std::uint32_t a;
        Bytes data;
        if (w.size() != 4 || !parseU32(w[2], a) || !fromHex(w[3], data)) return "error: writemem CAMERA ADDRESS HEX\n";
        while (data.size() % 4) data.push_back(0);
        if (auto s = cam.pokeMemory(a, data, now)) return statusError(s);
        return "ok\n";
    }
    if (cmd == "flash") {
        FlashVariant v;
        if (w.size() != 3 || !parseFlashVariant(w[2], v)) return "error: flash CAMERA srec|pof|bin\n";
        const Bytes& image = cam.flashImage(v);
        return "ok size=" + std::to_string(image.size()) + " complete=" + (cam.flashComplete(v) ? "1" : "0") + "\n" +
               toHex(image) + "\n";
    }
    if (cmd == "fault") {
        Settings settings;
        if (w.size() < 3) return "error: fault CAMERA KEY=VALUE...\n";
        if (auto err = keyValues(w, settings); !err.empty()) return err;
        // Applies every setting to a copy and stores it only when all succeed, so one bad key
        // leaves the faults as they were.
        Faults f = cam.faults();
        for (auto& [key, value] : settings)
            if (auto err = applyFault(f, key, value); !err.empty()) return "error: " + err + "\n";
        cam.faults() = f;
        return "ok\n" + describeFaults(f) + "\n";
    }
    if (cmd == "faults") {
        // A third word of clear resets every switch, when rules included; otherwise the switches
        // are only listed.
        if (w.size() > 2 && w[2] == "clear") cam.faults() = Faults{};
        return "ok\n" + describeFaults(cam.faults()) + "\n";
    }
    if (cmd == "when") {
        // when CAMERA STEP[#N][@DELAY_MS] KEY=VALUE...: fault switches set when the step passes
        LaterFaults later;
        if (auto err = parseLaterFaults(std::vector<std::string>(w.begin() + 2, w.end()), later); !err.empty())
            return "error: " + err + "\n";
        // Adds one rule; rules added earlier stay.
        cam.faults().later.push_back(later);
        return "ok\n" + describeFaults(cam.faults()) + "\n";
    }
    if (cmd == "set") {
        Settings settings;
        if (w.size() < 3) return "error: set CAMERA KEY=VALUE...\n";
        if (auto err = keyValues(w, settings); !err.empty()) return err;
        // Checks every timing on a copy first, since applyTiming can store a value before
        // rejecting it; only then applies them to the camera, where they pass.
        CameraConfig check = cam.config();
        for (auto& [key, value] : settings)
            if (auto err = applyTiming(check, key, value); !err.empty()) return "error: " + err + "\n";
        for (auto& [key, value] : settings) cam.setTiming(key, value);
        return "ok\n";
    }
    if (cmd == "hold") {
        // hold CAMERA exclusive|control|none [ms=MS] [every_boot=1] [after=STEP[#N][@MS]] [from=IP:PORT]
        ForeignHold hold;
        if (auto err = parseForeignHold(std::vector<std::string>(w.begin() + 2, w.end()), hold); !err.empty())
            return "error: " + err + "\n";
        cam.holdControl(hold, now);
        return "ok\n";
    }
    if (cmd == "reboot") {
        // A reboot needs the camera on; power on starts an off camera instead.
        if (cam.power() != Power::On) return "error: camera is off\n";
        cam.reboot(now);
        return "ok\n";
    }
    if (cmd == "power") {
        if (w.size() < 3) return "error: power CAMERA off|on|cycle [MS]\n";
        if (w[2] == "off") cam.powerOff(now);
        else if (w[2] == "on") cam.powerOn(now);
        else if (w[2] == "cycle") {
            // cycle keeps the camera off for its reboot_ms unless a duration is given.
            std::uint32_t ms = cam.config().rebootMs;
            if (w.size() > 3 && !parseU32(w[3], ms)) return "error: bad duration\n";
            cam.powerCycle(now, ms);
        } else return "error: power CAMERA off|on|cycle [MS]\n";
        return "ok\n";
    }
    if (cmd == "stream") {
        // Defaults for the optional words: 1500-byte packets, 10 ms between frames and no
        // held-back packets.
        std::uint32_t ip, port, frames, size, packet = 1500, interval = 10, loss = 0;
        if (w.size() < 6 || !parseIp(w[2], ip) || !parseU32(w[3], port) || port > 65535 || !parseU32(w[4], frames) ||
            !parseU32(w[5], size) || (w.size() > 6 && !parseU32(w[6], packet)) || (w.size() > 7 && !parseU32(w[7], interval)) ||
            (w.size() > 8 && !parseU32(w[8], loss)))
            return "error: stream CAMERA HOST PORT FRAMES SIZE [PACKET_SIZE [INTERVAL_MS [LOSS_EVERY]]]\n";
        // port was checked against 65535 above, so the narrowing cast keeps its value.
        auto err = cam.startStream({ip, static_cast<std::uint16_t>(port)}, frames, size, packet, interval, loss, now);
        return err.empty() ? "ok\n" : "error: " + err + "\n";
    }
    return "error: unknown command " + cmd + "\n";
}

}  // namespace camsim
