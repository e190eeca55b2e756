// The fault switches: their text forms, and the counting that decides the fate of each answer and write.
#include "Faults.h"

#include "Bytes.h"
#include "Outbox.h"
#include "TextParse.h"

#include <cstdio>
#include <sstream>

namespace camsim {

namespace {

// Indexed by the value of AnswerKind, so the order must follow the enum, from discovery at 0 to
// bin at 9. answerKindName, parseAnswerKind and describeFaults all rely on this order.
const char* const kindNames[answerKindCount] = {"discovery", "probe", "forceip", "readreg", "writereg",
                                                "readmem",   "writemem", "srec", "pof",     "bin"};

// Splits a comma list into trimmed items. An empty value gives no items, "a,,b" gives an empty
// middle item, and a trailing comma adds nothing.
std::vector<std::string> items(const std::string& value) {
    std::vector<std::string> out;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');) out.push_back(trim(item));
    return out;
}

// "KIND:TEXT" with the kind checked; rest receives TEXT (empty without a colon).
bool kindItem(const std::string& item, AnswerKind& kind, std::string& rest, bool& hasRest) {
    // Without a colon, substr(0, npos) is the whole item, so "probe" is checked as a kind, with
    // rest empty and hasRest false.
    auto colon = item.find(':');
    hasRest = colon != std::string::npos;
    rest = hasRest ? item.substr(colon + 1) : std::string();
    return parseAnswerKind(item.substr(0, colon), kind);
}

// "ADDR[:STATUS][*TIMES]"; a status only where allowStatus.
bool writeFaultItem(const std::string& item, bool allowStatus, std::uint32_t& address, WriteFault& f) {
    // The "*TIMES" suffix is cut off first, so "0x100:0x8001*3" leaves "0x100:0x8001" for the
    // status step. Without a star, times keeps -1, which means every time.
    std::string text = item;
    if (auto star = text.find('*'); star != std::string::npos) {
        unsigned times;
        // Zero is refused because useWriteFault only counts down positive counts, so a 0 would
        // never be used up.
        if (!parseUnsigned(text.substr(star + 1), times) || times == 0) return false;
        f.times = times;
        text = text.substr(0, star);
    }
    if (auto colon = text.find(':'); colon != std::string::npos) {
        std::uint32_t status;
        // A status must be 1..0xFFFF, because takeWriteError uses 0 to mean "no failure". Any
        // status on a write_lost item (allowStatus false) is an error.
        if (!allowStatus || !parseU32(text.substr(colon + 1), status) || status > 0xFFFF || status == 0) return false;
        f.status = static_cast<std::uint16_t>(status);
        text = text.substr(0, colon);
    }
    return parseU32(text, address);
}

// Counts one use of a write fault; one that is used up is gone.
void useWriteFault(std::map<std::uint32_t, WriteFault>& faults, std::map<std::uint32_t, WriteFault>::iterator it) {
    // Negative counts are never decremented, so such a fault stays until cleared. With times 2,
    // the first use leaves 1 and the second erases the entry. Erasing invalidates it, so callers
    // must not touch it afterwards.
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
}

// Writes the same "ADDR[:STATUS][*TIMES]" form that writeFaultItem reads, in ascending address
// order. For example, 0x100 failing with 0x8001 twice more gives "0x100:0x8001*2". An entry that
// applies every time has no "*".
std::string writeFaultsText(const std::map<std::uint32_t, WriteFault>& faults, bool withStatus) {
    if (faults.empty()) return "none";
    std::string out;
    for (auto& [address, f] : faults) {
        char buf[64];
        // A comma goes before every entry but the first, which is recognised by out still being
        // empty.
        std::snprintf(buf, sizeof buf, "%s0x%X", out.empty() ? "" : ",", address);
        out += buf;
        if (withStatus) std::snprintf(buf, sizeof buf, ":0x%04X", f.status), out += buf;
        if (f.times > 0) out += "*" + std::to_string(f.times);
    }
    return out;
}

}  // namespace

// There is no range check, so k must be one of the enum's values.
const char* answerKindName(AnswerKind k) { return kindNames[int(k)]; }

// The match is exact and case-sensitive. On failure k is left unchanged.
bool parseAnswerKind(const std::string& text, AnswerKind& k) {
    for (int i = 0; i < answerKindCount; ++i)
        if (text == kindNames[i]) return k = AnswerKind(i), true;
    return false;
}

// Built once, on the first call.
const std::vector<std::string>& stepNames() {
    static const std::vector<std::string> names = {
        "reboot-ack", "boot",  "stored-srec", "stored-pof", "stored-bin", "stored", "calibration-first",
        "calibration-last", "device-info-committed", "first-url", "descriptor-update", "session", "forceip"};
    return names;
}

bool isStepName(const std::string& name) {
    for (auto& n : stepNames())
        if (n == name) return true;
    return false;
}

// seen counts only matching steps and is compared by equality, so the trigger fires once. With nth
// 2, the first match gives seen 1 (false), the second gives 2 (true), and later matches give 3 and
// up, which never match again. rfind with position 0 tests for the "stored-" prefix.
bool StepTrigger::passes(const std::string& name) {
    // "stored" stands for an image of any of the three loaders.
    bool match = name == step || (step == "stored" && name.rfind("stored-", 0) == 0);
    return match && ++seen == nth;
}

// Suffixes are taken off from the right, "@" first and then "#", so "boot#2@500" gives delay 500,
// nth 2 and step "boot". Building into a fresh trigger starts seen at 0, and t is assigned only on
// success.
std::string parseStepTrigger(const std::string& text, StepTrigger& t) {
    StepTrigger out;
    std::string rest = text;
    if (auto at = rest.find('@'); at != std::string::npos) {
        if (!parseUnsigned(rest.substr(at + 1), out.delayMs)) return "bad delay in " + text;
        rest = rest.substr(0, at);
    }
    if (auto hash = rest.find('#'); hash != std::string::npos) {
        if (!parseUnsigned(rest.substr(hash + 1), out.nth) || out.nth == 0) return "bad count in " + text;
        rest = rest.substr(0, hash);
    }
    if (!isStepName(rest)) return "unknown step " + rest;
    out.step = rest;
    t = out;
    return {};
}

// Always writes "#N", even when N is 1, and writes the "@" part only for a nonzero delay. seen is
// not written.
std::string stepTriggerText(const StepTrigger& t) {
    return t.step + "#" + std::to_string(t.nth) + (t.delayMs ? "@" + std::to_string(t.delayMs) : std::string());
}

// words[0] chooses the access, and each later word must be KEY=VALUE. An unknown key leaves ok
// false and fails the whole call. A key given twice keeps its last value, and hold changes only
// when every word parses.
std::string parseForeignHold(const std::vector<std::string>& words, ForeignHold& hold) {
    if (words.empty()) return "hold: exclusive, control or none";
    ForeignHold h;
    if (words[0] == "exclusive") h.access = ForeignHold::Exclusive;
    else if (words[0] == "control") h.access = ForeignHold::Control;
    else if (words[0] != "none") return "hold: exclusive, control or none, not " + words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto eq = words[i].find('=');
        if (eq == std::string::npos) return "hold: bad setting " + words[i];
        std::string key = words[i].substr(0, eq), v = words[i].substr(eq + 1);
        bool ok = false;
        if (key == "ms") {
            ok = parseUnsigned(v, h.ms);
        } else if (key == "every_boot") {
            ok = parseBool(v, h.everyBoot);
        } else if (key == "after") {
            if (auto err = parseStepTrigger(v, h.after); !err.empty()) return "hold: " + err;
            // hasAfter is set only after the trigger has parsed.
            ok = h.hasAfter = true;
        } else if (key == "from") {
            auto colon = v.find(':');
            unsigned port = 0;
            // Requires IP:PORT with a port of 1..65535. On failure the call returns an error, so a
            // truncated port is never kept.
            ok = colon != std::string::npos && parseIp(v.substr(0, colon), h.fromIp) &&
                 parseUnsigned(v.substr(colon + 1), port) && port > 0 && port <= 65535;
            h.fromPort = static_cast<std::uint16_t>(port);
        }
        if (!ok) return "hold: bad setting " + words[i];
    }
    hold = h;
    return {};
}

// No access prints "none" alone and drops the other settings. Otherwise ms and every_boot always
// appear, and after and from only when they are set (fromIp 0 omits from). The text splits into
// words that parseForeignHold accepts.
std::string foreignHoldText(const ForeignHold& h) {
    if (h.access == ForeignHold::None) return "none";
    std::string s = h.access == ForeignHold::Exclusive ? "exclusive" : "control";
    s += " ms=" + std::to_string(h.ms) + " every_boot=" + (h.everyBoot ? "1" : "0");
    if (h.hasAfter) s += " after=" + stepTriggerText(h.after);
    if (h.fromIp) s += " from=" + ipText(h.fromIp) + ":" + std::to_string(h.fromPort);
    return s;
}

// The order matters. answer() counts every answer against silent_after first, even one that is
// then dropped. A drop_next answer does not advance the share counter or draw a random number. The
// random draw happens only when dropRandom is above 0: 0.25 drops about one answer in four. A
// dropped answer gets no delay or duplicate.
AnswerFate Faults::fate(AnswerKind kind) {
    AnswerFate f;
    if (!answer()) return f.dropped = "silent", f;
    KindFaults& k = kinds[int(kind)];
    if (k.dropNext > 0) return --k.dropNext, f.dropped = "drop_next", f;
    if (dropShare(k.dropShare, k.shareCounter)) return f.dropped = "drop_share", f;
    if (k.dropRandom > 0 && std::uniform_real_distribution<double>(0, 1)(random) < k.dropRandom)
        return f.dropped = "drop_random", f;
    f.delayMs = k.delayMs;
    f.duplicate = k.duplicate;
    f.duplicateAfterMs = k.duplicateAfterMs;
    return f;
}

// A count of 0 is treated as 1, so a zero-length write still checks its start address. The 64-bit
// end cannot wrap: address 0xFFFFFFFF with count 4 gives end 0x100000003. Only the lowest matching
// address is counted, and the function returns at once because that entry may have just been
// erased.
std::uint16_t Faults::takeWriteError(std::uint32_t address, std::uint32_t count) {
    std::uint64_t end = std::uint64_t(address) + std::max<std::uint32_t>(count, 1);
    for (auto it = writeErrors.begin(); it != writeErrors.end(); ++it) {
        if (it->first < address || it->first >= end) continue;
        std::uint16_t status = it->second.status;
        useWriteFault(writeErrors, it);
        return status;
    }
    return 0;
}

// Unlike takeWriteError, every matching address in the range is collected and counted. next is
// taken before useWriteFault, which may erase it.
std::vector<std::uint32_t> Faults::takeLostWrites(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> lost;
    std::uint64_t end = std::uint64_t(address) + std::max<std::uint32_t>(count, 1);
    for (auto it = lostWrites.begin(); it != lostWrites.end();) {
        auto next = std::next(it);
        if (it->first >= address && it->first < end) {
            lost.push_back(it->first);
            useWriteFault(lostWrites, it);
        }
        it = next;
    }
    return lost;
}

// Each branch sets ok, and the last line turns false into the generic error text. List switches
// are built in a copy and stored only when every item parses, so a bad value leaves the previous
// setting in place.
std::string applyFault(Faults& f, const std::string& key, const std::string& value) {
    bool ok = true;
    const bool none = value == "none";
    if (key == "gvcp_drop") ok = parseShare(value, f.gvcpDrop);
    else if (key == "flash_drop") ok = parseShare(value, f.flashDrop);
    else if (key == "gvcp_delay_ms") ok = parseUnsigned(value, f.gvcpDelayMs);
    else if (key == "flash_delay_ms") ok = parseUnsigned(value, f.flashDelayMs);
    else if (key == "wrong_ack_id_first") ok = parseBool(value, f.wrongAckIdFirst);
    else if (key == "pending_ack_first") ok = parseBool(value, f.pendingAckFirst);
    else if (key == "pending_ms") ok = parseUnsigned(value, f.pendingMs);
    else if (key == "broadcast_ack") ok = parseBool(value, f.broadcastAck);
    else if (key == "never_complete") ok = parseBool(value, f.neverComplete);
    else if (key == "silent") ok = parseBool(value, f.silent);
    else if (key == "silent_after") {
        // "none" gives -1, which never falls silent. N lets answer() pass N more answers and then
        // fall silent.
        unsigned count = 0;
        ok = none || parseUnsigned(value, count);
        if (ok) f.silentAfter = none ? -1 : static_cast<long>(count);
    }
    else if (key == "malformed") {
        // An empty value turns malformed off, just as "none" does.
        ok = value.empty() || none || value == "short" || value == "length" || value == "code" ||
             value == "oversized";
        if (ok) f.malformed = none ? "" : value;
    } else if (key == "error") {
        // "ADDR[:STATUS],ADDR[:STATUS]..."; "none" clears the list.
        std::map<std::uint32_t, std::uint16_t> list;
        // Unlike the per-kind and write switches, this replaces the whole map, and "none" or an
        // empty value clears it. An item without a colon gets 0x8FFF, so "0x10,0x20:0x8001" maps
        // 0x10 to 0x8FFF and 0x20 to 0x8001. Once ok is false, && skips parsing of the later
        // items. A repeated address keeps its last status.
        if (!none && !value.empty()) {
            for (auto& item : items(value)) {
                auto colon = item.find(':');
                std::uint32_t addr, status = 0x8FFF;
                ok = ok && parseU32(trim(item.substr(0, colon)), addr) &&
                     (colon == std::string::npos || (parseU32(trim(item.substr(colon + 1)), status) && status <= 0xFFFF));
                if (ok) list[addr] = static_cast<std::uint16_t>(status);
            }
        }
        if (ok) f.errorAddresses = list;
    } else if (key == "random_seed") {
        unsigned seed = 1;
        ok = parseUnsigned(value, seed);
        // A seed of 0 becomes 1, the same as the default engine.
        if (ok) f.random.seed(seed ? seed : 1);
    } else if (key == "drop_next" || key == "drop_share" || key == "drop_random" || key == "delay_ms" ||
               key == "duplicate") {
        // Per kind: "KIND:VALUE,..." (duplicate: "KIND[:MS]"); "none" clears the switch for every kind.
        KindFaults kinds[answerKindCount];
        // Edits a copy of all ten kinds, so a bad item leaves f.kinds as it was.
        std::copy(std::begin(f.kinds), std::end(f.kinds), kinds);
        // "none" resets only the named switch, for every kind. drop_share also zeroes its counter,
        // so a new share starts fresh.
        if (none) {
            for (auto& k : kinds) {
                if (key == "drop_next") k.dropNext = 0;
                if (key == "drop_share") k.dropShare = 0, k.shareCounter = 0;
                if (key == "drop_random") k.dropRandom = 0;
                if (key == "delay_ms") k.delayMs = 0;
                if (key == "duplicate") k.duplicate = false, k.duplicateAfterMs = 0;
            }
        }
        // Items add to what is already set. Naming a kind again overwrites that kind only, so
        // "probe:3" leaves discovery's setting alone. An unknown kind returns at once.
        for (auto& item : none ? std::vector<std::string>{} : items(value)) {
            AnswerKind kind;
            std::string rest;
            bool hasRest;
            if (!kindItem(item, kind, rest, hasRest)) return "bad value for fault " + key + ": " + value;
            KindFaults& k = kinds[int(kind)];
            // duplicate may stand alone: "probe" sends copies 0 ms apart. The other keys need
            // ":VALUE". Anything written into the copy is discarded when ok ends false.
            if (key == "duplicate") ok = ok && (!hasRest || parseUnsigned(rest, k.duplicateAfterMs)), k.duplicate = true;
            else if (!hasRest) ok = false;
            else if (key == "drop_next") ok = ok && parseUnsigned(rest, k.dropNext);
            else if (key == "drop_share") ok = ok && parseShare(rest, k.dropShare), k.shareCounter = 0;
            else if (key == "drop_random") ok = ok && parseShare(rest, k.dropRandom);
            else ok = ok && parseUnsigned(rest, k.delayMs);
        }
        if (ok) std::copy(std::begin(kinds), std::end(kinds), f.kinds);
    } else if (key == "write_error" || key == "write_lost") {
        // "ADDR[:STATUS][*TIMES],..." (write_lost without a status); "none" clears.
        auto& target = key == "write_error" ? f.writeErrors : f.lostWrites;
        // Adds to the existing map ("none" starts from an empty one). Naming an address again
        // replaces its entry, including its remaining times.
        auto list = none ? std::map<std::uint32_t, WriteFault>{} : target;
        for (auto& item : none ? std::vector<std::string>{} : items(value)) {
            std::uint32_t address;
            WriteFault wf;
            // Only write_error accepts a status.
            ok = ok && writeFaultItem(item, key == "write_error", address, wf);
            if (ok) list[address] = wf;
        }
        if (ok) target = list;
    } else if (key == "cut_power_after") {
        // "STEP[#N]:OFF_MS[@DELAY_MS],..."; "none" clears.
        auto cuts = none ? std::vector<PowerCut>{} : f.powerCuts;
        // In "boot#2:3000@100", the "@100" is moved back onto the trigger text, giving
        // "boot#2@100" with 3000 ms off. Off times above 600000 are refused. Any bad item returns
        // at once and leaves powerCuts unchanged.
        for (auto& item : none ? std::vector<std::string>{} : items(value)) {
            auto colon = item.find(':');
            if (colon == std::string::npos) return "bad value for fault " + key + ": " + item;
            std::string off = item.substr(colon + 1), delay;
            if (auto at = off.find('@'); at != std::string::npos) delay = off.substr(at), off = off.substr(0, at);
            PowerCut cut;
            if (auto err = parseStepTrigger(item.substr(0, colon) + delay, cut.when); !err.empty())
                return "bad value for fault " + key + ": " + err;
            if (!parseUnsigned(off, cut.offMs) || cut.offMs > 600000) return "bad value for fault " + key + ": " + item;
            cuts.push_back(cut);
        }
        f.powerCuts = cuts;
    } else {
        // Unknown keys change nothing.
        return "unknown fault " + key;
    }
    return ok ? std::string() : "bad value for fault " + key + ": " + value;
}

// Needs a trigger and at least one setting. Each setting is tried at once on a throwaway Faults,
// so a bad key or value is reported now rather than when the step passes. The raw text is kept to
// be applied through applyFault later.
std::string parseLaterFaults(const std::vector<std::string>& words, LaterFaults& later) {
    if (words.size() < 2) return "when: STEP[#N][@DELAY_MS] KEY=VALUE...";
    LaterFaults l;
    if (auto err = parseStepTrigger(words[0], l.when); !err.empty()) return "when: " + err;
    Faults check;
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto eq = words[i].find('=');
        if (eq == std::string::npos) return "when: expected KEY=VALUE: " + words[i];
        l.settings.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
        if (auto err = applyFault(check, l.settings.back().first, l.settings.back().second); !err.empty())
            return "when: " + err;
    }
    later = l;
    return {};
}

// Writes every switch as key=value, separated by spaces, mostly in the forms applyFault reads.
// Booleans print as 0 or 1.
std::string describeFaults(const Faults& f) {
    std::ostringstream o;
    o << "gvcp_drop=" << f.gvcpDrop << " flash_drop=" << f.flashDrop << " gvcp_delay_ms=" << f.gvcpDelayMs
      << " flash_delay_ms=" << f.flashDelayMs << " wrong_ack_id_first=" << f.wrongAckIdFirst
      << " pending_ack_first=" << f.pendingAckFirst << " pending_ms=" << f.pendingMs
      << " malformed=" << (f.malformed.empty() ? "none" : f.malformed) << " broadcast_ack=" << f.broadcastAck
      << " never_complete=" << f.neverComplete << " silent=" << f.silent << " silent_after="
      << (f.silentAfter < 0 ? std::string("none") : std::to_string(f.silentAfter)) << " error=";
    // "none" is written only for an empty map, in which case the loop writes nothing.
    if (f.errorAddresses.empty()) o << "none";
    bool first = true;
    for (auto& [a, s] : f.errorAddresses) {
        char buf[32];
        // The status is always shown, even the 0x8FFF default.
        std::snprintf(buf, sizeof buf, "%s0x%X:0x%04X", first ? "" : ",", a, s);
        o << buf;
        first = false;
    }
    // Per kind, only the kinds that have the switch.
    auto perKind = [&](const char* key, auto has, auto text) {
        std::string list;
        for (int i = 0; i < answerKindCount; ++i)
            if (has(f.kinds[i])) list += (list.empty() ? "" : ",") + std::string(kindNames[i]) + text(f.kinds[i]);
        o << " " << key << "=" << (list.empty() ? "none" : list);
    };
    perKind("drop_next", [](const KindFaults& k) { return k.dropNext > 0; },
            [](const KindFaults& k) { return ":" + std::to_string(k.dropNext); });
    // Default stream formatting of a double, so 0.25 gives ":0.25".
    auto share = [](double v) {
        std::ostringstream s;
        s << ":" << v;
        return s.str();
    };
    perKind("drop_share", [](const KindFaults& k) { return k.dropShare > 0; },
            [&](const KindFaults& k) { return share(k.dropShare); });
    perKind("drop_random", [](const KindFaults& k) { return k.dropRandom > 0; },
            [&](const KindFaults& k) { return share(k.dropRandom); });
    perKind("delay_ms", [](const KindFaults& k) { return k.delayMs > 0; },
            [](const KindFaults& k) { return ":" + std::to_string(k.delayMs); });
    // Always prints ":MS", even when it is 0.
    perKind("duplicate", [](const KindFaults& k) { return k.duplicate; },
            [](const KindFaults& k) { return ":" + std::to_string(k.duplicateAfterMs); });
    o << " write_error=" << writeFaultsText(f.writeErrors, true) << " write_lost=" << writeFaultsText(f.lostWrites, false);
    std::string cuts;
    // The form cut_power_after reads: "#N" always, and "@DELAY" only when nonzero, after the off
    // time.
    for (auto& c : f.powerCuts)
        cuts += (cuts.empty() ? "" : ",") + c.when.step + "#" + std::to_string(c.when.nth) + ":" +
                std::to_string(c.offMs) + (c.when.delayMs ? "@" + std::to_string(c.when.delayMs) : std::string());
    o << " cut_power_after=" << (cuts.empty() ? "none" : cuts);
    std::string later;
    // Entries are separated by ";", each as "STEP#N[@DELAY]{KEY=VALUE ...}".
    for (auto& l : f.later) {
        later += (later.empty() ? "" : ";") + stepTriggerText(l.when) + "{";
        for (std::size_t i = 0; i < l.settings.size(); ++i)
            later += (i ? " " : "") + l.settings[i].first + "=" + l.settings[i].second;
        later += "}";
    }
    o << " when=" << (later.empty() ? "none" : later);
    return o.str();
}

}  // namespace camsim
