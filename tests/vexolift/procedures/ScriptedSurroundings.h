// Surroundings without a network: cameras built from acknowledges, each discovery handing out new objects
// (as a restart can), sessions that answer from a table of registers and memory and fail where the script
// says (an open that fails, an access with a given status, a lost answer), flash loaders, FORCEIP and echoes
// that answer as told, a clock that moves only when the procedure sleeps or waits for an answer, and a log
// of every call in order.
#pragma once

#include "CameraAck.h"
#include "procedures/Surroundings.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// What the library returns for an exchange that got no answer in all its attempts (3 of 200 ms).
inline constexpr int kLost = -101;
inline constexpr int64_t kLostAnswerMicroseconds = 600000;
// A status a camera refuses an access with.
inline constexpr int kRefused = 0x8FFF;
// The status a camera refuses an access with that only the holder of the privilege may make.
inline constexpr int kAccessDenied = 0x8006;

// The camera's answer to one access: its status, and for a read a value other than the register table's.
// A write answered with another status than 0 leaves the camera as it was, unless it took effect and only
// its answer went missing.
struct Answer {
    Answer(int status = 0, std::optional<uint32_t> value = {}, bool takesEffect = false)
        : status(status), value(value), takesEffect(takesEffect) {}
    int status;
    std::optional<uint32_t> value;
    bool takesEffect;
};

struct SeenCamera {
    std::string model, mac;
    uint32_t address;
    std::string serial = "1234";
};

// The adapter every scripted camera is found on: 10.77.1.1/24.
inline constexpr uint32_t kAdapter = 0x0A4D0101;
inline constexpr uint32_t kAdapterMask = 0xFFFFFF00;

class ScriptedSurroundings final : public Surroundings {
public:
    ScriptedSurroundings();
    ~ScriptedSurroundings() override;

    std::vector<std::string> log;

    // The camera as a session finds it (one for all cameras of the script): reads give the table's values
    // (0 where it has none), acknowledged writes change them.
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, uint8_t> memory;
    // Accesses that start at an address (register or memory, read or write) are answered with these in
    // turn; the last one repeats. Addresses without a script are answered with status 0.
    std::map<uint32_t, std::vector<Answer>> answers;
    // The firmware name each camera reports, by MAC text; its model name where none is given.
    std::map<std::string, std::string> firmwareNames;
    // What reading the descriptor file gives, and the results of writing one (then 0).
    DescriptorFile descriptor;
    int descriptorReadStatus = 0;
    std::deque<int> descriptorWriteResults;

    std::deque<int> openResults;  // then 0
    bool libraryMissing = false;  // every open throws the binding's exception
    int libraryOpensLeft = -1;    // opens that find the library before it goes missing; -1: it never does
    std::deque<int> flashResults;  // then 0
    std::deque<int> forceResults;  // then 0
    std::string probeAnswers = "N";  // S same, O other, N none, F failed; the last one repeats. Logged with
                                     // the probe's wait: "probe N 100".
    // How reads of the control channel privilege (0x0A00) are answered when answers has no script for it, one
    // letter per read, the last one repeating: H held by the session (3), F free (0), D refused as not the
    // holder's, N no answer (after the library's 600 ms). Empty: as the probe before it was answered (S or F:
    // held, O: free, N: no answer), which is how a camera that restarts at its address looks.
    std::string privilegeAnswers;
    std::string echoAnswers = "N";   // Y answered, N silent; the last one repeats
    bool echoUnavailable = false;    // the system has no echo facility
    std::vector<uint32_t> draws = {0};  // random draws in turn; the last one repeats
    // What each discovery finds; the last one repeats. Without any, the cameras of the last pass answer
    // again (as new objects).
    std::deque<std::vector<SeenCamera>> discoveries;
    int64_t now = 0;
    int adapters = 1;  // what every discovery pass searched
    int64_t utcStart = 1765650000;  // 2025-12-13T18:20:00Z
    // The history's lines as the file would hold them, for computer "bench" and user "tech".
    struct CapturedHistory final : HistorySink {
        std::vector<std::string> lines;
        void append(HistoryRecord record) override {
            record.computer = "bench";
            record.user = "tech";
            lines.push_back(historyLine(record));
        }
    } historyLines;
    // Appended to each entry of the log, to note what the world looked like at that step.
    std::function<std::string(const std::string& entry)> annotate;

    Camera* add(const SeenCamera& seen);

    // The surroundings' calls, each answered from the script above and logged.
    OpenedSession open(Camera* camera) override;
    void discover() override;
    const CameraVector& cameras() override { return list_; }
    int adaptersSearched() override { return adapters; }
    int programImage(ImageLoader loader, uint32_t address, const std::string& path) override;
    int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) override;
    std::unique_ptr<EchoProbe> openEchoProbe() override;
    ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) override;
    uint32_t randomDraw() override;
    void sleep(uint32_t milliseconds) override;
    int64_t clock() override { return now; }
    // The time of day moves with the clock from utcStart.
    int64_t utcSeconds() override { return utcStart + now / 1000000; }
    HistorySink& history() override { return historyLines; }

    // The history's lines cut to these columns (0 time, 1 computer, 2 user, 3 model, 4 MAC, 5 serial, 6 address,
    // 7 action, 8 file, 9 size, 10 SHA-256, 11 result, 12 seconds), joined by "|".
    std::vector<std::string> history(std::initializer_list<int> columns) const;
    // What the procedures' history tests look at: action, file and result.
    std::vector<std::string> actions() const { return history({7, 8, 11}); }

    // The log's entries that begin with one of the prefixes, in order.
    std::vector<std::string> only(std::initializer_list<const char*> prefixes) const;
    // The log without the probes and the privilege reads between them, which come in runs whose length the
    // restart tests pin down; the sleeps between them make one entry.
    std::vector<std::string> steps() const;

    // What the session and the echo probe do, recorded here. A session is live from its open until it
    // closes or a discovery ends it, as the network's.
    void note(const std::string& entry);
    int startSession();
    bool live(int session) const { return live_.count(session) != 0; }
    void endSession(int session);
    Answer answer(uint32_t address);
    Answer privilegeAnswer();
    bool echo(uint32_t address, uint32_t timeoutMilliseconds);
    int nextDescriptorWrite();

private:
    CameraVector list_;
    std::vector<SeenCamera> lastSeen_;
    std::map<uint32_t, size_t> answered_;
    std::set<int> live_;
    int sessions_ = 0;
    size_t probes_ = 0, echoes_ = 0, draws_ = 0, privilegeReads_ = 0;
    char lastProbe_ = 'S';
    int64_t sleptLast_ = 0;  // milliseconds the last entry slept, 0 when it was no sleep
};

// The fields of one CSV line (quotes undone, the line end dropped).
std::vector<std::string> csvFields(const std::string& line);

// An address in dotted text, as the log shows it.
std::string dotted(uint32_t address);

}  // namespace testsupport
