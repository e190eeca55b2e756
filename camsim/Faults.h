// Fault switches of one emulated camera: lost, late, doubled and garbled answers, failing and lost writes, and
// power cuts at the camera's step boundaries. Settable in the configuration and at run time.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace camsim {

// The kinds of request whose answers can be lost, doubled or delayed on their own. A DISCOVERY that came by
// broadcast is `discovery`; one sent to the camera's own address (a host asking whether it is still there) is
// `probe`.
enum class AnswerKind { Discovery, Probe, ForceIp, ReadReg, WriteReg, ReadMem, WriteMem, Srec, Pof, Bin };
constexpr int answerKindCount = 10;
const char* answerKindName(AnswerKind k);
bool parseAnswerKind(const std::string& text, AnswerKind& k);

struct KindFaults {
    unsigned dropNext = 0;        // the next N answers are not sent
    double dropShare = 0;         // share of answers not sent, evenly spread
    unsigned shareCounter = 0;
    double dropRandom = 0;        // chance of each answer not being sent, as on a lossy link
    unsigned delayMs = 0;         // every answer leaves this much later
    bool duplicate = false;       // every answer is sent twice ...
    unsigned duplicateAfterMs = 0;  // ... the copy this much after the first
};

// What becomes of one answer about to leave.
struct AnswerFate {
    const char* dropped = nullptr;  // why it is not sent ("silent", "drop_next", "drop_share", "drop_random"); null: sent
    unsigned delayMs = 0;
    bool duplicate = false;
    unsigned duplicateAfterMs = 0;
};

// A write to one address that fails or is lost; `times` < 0: every time.
struct WriteFault {
    std::uint16_t status = 0x8FFF;
    long times = -1;
};

// The steps a camera logs, at which a power cut can be set to fall (see camsim/README.md).
bool isStepName(const std::string& name);
const std::vector<std::string>& stepNames();

// The nth time (counted from when it was set) the camera passes a step, and how long after it something happens.
struct StepTrigger {
    std::string step;
    unsigned nth = 1;
    unsigned delayMs = 0;
    unsigned seen = 0;
    // Counts one passing of a step; true exactly when this is the nth.
    bool passes(const std::string& name);
};
// "STEP[#N][@DELAY_MS]"; returns an error text, empty on success.
std::string parseStepTrigger(const std::string& text, StepTrigger& t);
std::string stepTriggerText(const StepTrigger& t);

// Power goes off for offMs when the trigger passes.
struct PowerCut {
    StepTrigger when;
    unsigned offMs = 1000;
};

// Fault switches that take effect when the camera passes a step (for example lost probe answers right after the
// second reboot command).
struct LaterFaults {
    StepTrigger when;
    std::vector<std::pair<std::string, std::string>> settings;  // KEY, VALUE as applyFault takes them
};

// Another host that holds the camera's control channel (CCP) while the lab's program wants it: it takes control
// whenever the channel is free, keeps it alive with its own heartbeat, and lets go after ms (0: when told to).
struct ForeignHold {
    enum Access { None = 0, Control = 2, Exclusive = 1 } access = None;  // the value it writes to CCP
    unsigned ms = 0;
    bool everyBoot = false;         // it takes control again whenever the camera has booted
    bool hasAfter = false;          // it wants control only from this step on
    StepTrigger after;
    std::uint32_t fromIp = 0;       // its address; 0: the highest host address of the camera's subnet
    std::uint16_t fromPort = 49152;
};
// "exclusive|control|none [ms=MS] [every_boot=0|1] [after=STEP[#N][@DELAY_MS]] [from=IP:PORT]" as words.
std::string parseForeignHold(const std::vector<std::string>& words, ForeignHold& hold);
std::string foreignHoldText(const ForeignHold& hold);

struct Faults {
    double gvcpDrop = 0;          // share of GVCP acknowledges not sent (0..1), evenly spread
    double flashDrop = 0;         // share of flash-loader replies not sent
    unsigned gvcpDelayMs = 0;     // every GVCP acknowledge leaves this late
    unsigned flashDelayMs = 0;    // every flash-loader reply leaves this late
    bool wrongAckIdFirst = false; // each acknowledge is preceded by a copy with another acknowledge id
    bool pendingAckFirst = false; // each acknowledge is preceded by a PENDING_ACK
    unsigned pendingMs = 20;      // how long the real acknowledge follows a pending one
    std::map<std::uint32_t, std::uint16_t> errorAddresses;  // address -> status for any access that touches it
    std::string malformed;        // "", "short" (4-byte datagram), "length" (wrong length field), "code" (wrong answer code),
                                  // "oversized" (1024 bytes more than asked for, with a length field to match)
    bool broadcastAck = false;    // DISCOVERY and FORCEIP acknowledges go to 255.255.255.255
    bool neverComplete = false;   // the flash loader never reports that programming ended
    bool silent = false;          // no acknowledge or loader reply at all (the camera still logs what it receives)
    long silentAfter = -1;        // >= 0: answers this many more datagrams (both channels), then falls silent
    KindFaults kinds[answerKindCount];
    std::map<std::uint32_t, WriteFault> writeErrors;  // WRITEREG/WRITEMEM touching the address: this status
    std::map<std::uint32_t, WriteFault> lostWrites;   // acknowledged, but the word at the address keeps its value
    std::vector<PowerCut> powerCuts;
    std::vector<LaterFaults> later;
    std::minstd_rand random{1};  // drop_random's dice; random_seed sets them

    // Counts one answer about to leave; false when the camera is (or now falls) silent.
    bool answer() {
        if (silent) return false;
        if (silentAfter == 0) { silent = true; silentAfter = -1; return false; }
        if (silentAfter > 0) --silentAfter;
        return true;
    }
    // The silence switches and the switches of the answer's kind, counted for this answer.
    AnswerFate fate(AnswerKind kind);
    // The status of a write that touches [address, address + count), counting it; 0 when it is not to fail.
    std::uint16_t takeWriteError(std::uint32_t address, std::uint32_t count);
    // The addresses in [address, address + count) whose write is to be lost this time, counting them.
    std::vector<std::uint32_t> takeLostWrites(std::uint32_t address, std::uint32_t count);
};

// Sets one fault switch from "key=value"; returns an error text, empty on success. The per-kind, per-address and
// power-cut switches add to what is set; their value "none" clears them.
std::string applyFault(Faults& faults, const std::string& key, const std::string& value);
std::string describeFaults(const Faults& faults);
// "STEP[#N][@DELAY_MS] KEY=VALUE..." as words: switches to set when the step passes; each is checked now.
std::string parseLaterFaults(const std::vector<std::string>& words, LaterFaults& later);

}  // namespace camsim
