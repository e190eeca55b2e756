// The fault matrix: every operation a technician runs, against an emulated camera that loses, doubles,
// delays, garbles or stops its answers, loses power at the worst moment, or a PC whose disk is full or
// read-only. Each cell states what the user must see and what must not be lost; the table of what was
// seen is printed at the end.
#include "LabCameras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using labtest::camera;
using labtest::fileBytes;
using labtest::pattern;
using labtest::pofFile;
using labtest::recordFromCamsim;
using labtest::text;
using vexo::lab::Lab;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "type camera index (0 to discover again, CTRL-C to abort)\n> ";
const std::string kCalibrationFile = "vx-1000_21001.conf";

enum class Op { Discover, Connect, UploadSrec, UploadPof, UploadBin, Reboot, CheckDescriptor, UpgradeC };
enum class Fault {
    Loss10, Loss50, WrongAckId, PendingAck, Malformed, Oversized, SilentMidway,
    PowerLossProgramming, PowerLossRestore, FullDisk, ReadOnlyFolder
};

const char* opName(Op op) {
    switch (op) {
    case Op::Discover: return "-d";
    case Op::Connect: return "-c";
    case Op::UploadSrec: return "-u .srec";
    case Op::UploadPof: return "-u .pof";
    case Op::UploadBin: return "-u .bin";
    case Op::Reboot: return "-r";
    case Op::CheckDescriptor: return "-v";
    case Op::UpgradeC: return "-a case C";
    }
    return "?";
}

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::Loss10: return "10% loss";
    case Fault::Loss50: return "50% loss";
    case Fault::WrongAckId: return "wrong ack id";
    case Fault::PendingAck: return "PENDING_ACK";
    case Fault::Malformed: return "malformed ack";
    case Fault::Oversized: return "oversized ack";
    case Fault::SilentMidway: return "silent midway";
    case Fault::PowerLossProgramming: return "power loss, programming";
    case Fault::PowerLossRestore: return "power loss, restore";
    case Fault::FullDisk: return "full disk";
    case Fault::ReadOnlyFolder: return "read-only folder";
    }
    return "?";
}

// The camsim switches of a network fault; the silent camera answers `silentAfter` more datagrams first.
std::string switches(Fault fault, unsigned silentAfter) {
    switch (fault) {
    case Fault::Loss10: return "gvcp_drop=0.1 flash_drop=0.1";
    case Fault::Loss50: return "gvcp_drop=0.5 flash_drop=0.5";
    case Fault::WrongAckId: return "wrong_ack_id_first=1";
    case Fault::PendingAck: return "pending_ack_first=1 pending_ms=60";
    case Fault::Malformed: return "malformed=code";
    case Fault::Oversized: return "malformed=oversized";
    case Fault::SilentMidway: return "silent_after=" + std::to_string(silentAfter);
    case Fault::PowerLossProgramming: return "flash_delay_ms=5";  // a data phase long enough to cut into
    case Fault::PowerLossRestore: return "gvcp_delay_ms=10";      // a restore long enough to cut into
    default: return "";
    }
}

// What standard output must show from the selection on: exactly that text, or a text that holds it.
enum class Match { Exact, Holds };

struct Cell {
    Op op;
    Fault fault;
    Match match;
    std::string expect;     // ignored for a wait ended by CTRL-C
    int exitCode;           // 130: the run waits without limit, shows its wait line and ends on CTRL-C
    unsigned silentAfter = 0;
    std::string complaint = {};  // what standard error must hold, if anything
};

struct Seen {
    std::string outcome;
    int exitCode = -1;
    double seconds = 0;
    std::vector<std::string> failures;
};

void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string calibrationWords() {
    std::string words = "calibration = ";
    for (int i = 0; i < 64; ++i) words += (i ? "," : "") + std::to_string(0x6100 + i * 13);
    return words;
}

// The program's standard output from the selection on, with the final prompt cut off.
std::string outcomeOf(const std::string& out) {
    size_t at = out.find(kPrompt);
    std::string text = at != std::string::npos                               ? out.substr(at + kPrompt.size())
                       : (at = out.find("\ndiscovering\n")) != std::string::npos ? out.substr(at + 1)
                                                                                : out;
    const std::string end = "press ENTER to continue";
    if ((at = text.rfind(end)) != std::string::npos) text.erase(at);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.front() == '\n') text.erase(0, 1);
    return text;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = '|';
    return text.size() > 58 ? text.substr(0, 55) + "..." : text;
}

// What a full restore brings back: the identity and the calibration table but entry 2, which every
// restore sets to 0.
std::vector<std::string> restoredOf(const Lab& lab) {
    const auto state = lab.state("cam");
    std::vector<std::string> held = {state.at("mac"), state.at("serial"), state.at("model")};
    for (uint32_t i = 0; i < kCalibrationEntries; ++i)
        if (i != kCalibrationEntryNeverRestored) held.push_back(std::to_string(lab.readRegister("cam", kRegCalibrationTable + 4 * i)));
    return held;
}

// Waits until a line of the camera's log holds every fragment; false after the timeout.
bool awaitLog(const Lab& lab, const std::vector<std::string>& fragments, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    size_t from = 0;
    while (Clock::now() < until) {
        const std::vector<std::string> lines = lab.commandLog("cam", from);
        for (const std::string& line : lines) {
            bool all = true;
            for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
            if (all) return true;
        }
        from += lines.size();
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class MatrixCell {
public:
    explicit MatrixCell(const Cell& cell)
        : cell_(cell),
          lab_(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000",
                      "serial = 21001\nflash.pof.erase_device_info = 1\nxml = <camera/>\n"
                      "first_url = Local:camera.xml;10000;80\n" +
                          calibrationWords())) {
        firmware_ = lab_.stateDir() + "/firmware";
        work_ = lab_.stateDir() + "/work";
        fs::create_directories(firmware_);
        fs::create_directories(work_);
        const size_t size = cell.fault == Fault::PowerLossProgramming ? 48 * 1024 : 3000;
        put(imagePath("srec"), labtest::srecFile(size, 1));
        put(imagePath("pof"), pofFile(size, 2));
        put(imagePath("bin"), pattern(size, 3));
        put(fs::path(firmware_) / "VX1000_2_1.xml", text("<camera>" + std::string(47, 'x') + "</camera>"));
        if (cell.op == Op::UpgradeC) fs::remove(imagePath("bin"));  // .srec, .pof and .xml: case C
    }

    Seen run() {
        Seen seen;
        const auto started = Clock::now();
        const Bytes before = recordFromCamsim(lab_, "cam");
        restoredBefore_ = restoredOf(lab_);
        vexo::lab::RunResult r = cell_.op == Op::Discover ? discover() : act();
        seen.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        seen.exitCode = r.exitCode;
        seen.outcome = cell_.exitCode == 130 ? (r.exitCode == 130 ? "wait line, CTRL-C" : outcomeOf(r.out))
                                             : outcomeOf(r.out);
        if (r.timedOut) seen.failures.push_back("did not end in time");
        const bool shown = cell_.exitCode == 130 || (cell_.match == Match::Exact ? seen.outcome == cell_.expect
                                                                                  : seen.outcome.find(cell_.expect) != std::string::npos);
        if (!shown) seen.failures.push_back("expected \"" + oneLine(cell_.expect) + "\"");
        if (!cell_.complaint.empty() && r.err.find(cell_.complaint) == std::string::npos)
            seen.failures.push_back("standard error without \"" + cell_.complaint + "\": " + oneLine(r.err));
        if (r.exitCode != cell_.exitCode) seen.failures.push_back("exit code " + std::to_string(r.exitCode));
        checkNothingLost(before, seen);
        return seen;
    }

private:
    std::string imagePath(const std::string& kind) const { return firmware_ + "/VX1000_2_1." + kind; }

    vexo::lab::RunResult discover() {
        lab_.setFaults("cam", switches(cell_.fault, cell_.silentAfter));
        return lab_.run({vexo::lab::binary("vexolift"), "-d"}, "\n", 60s, work_);
    }

    std::vector<std::string> arguments() const {
        std::vector<std::string> args = {vexo::lab::binary("vexolift"), "-d", "-s"};
        switch (cell_.op) {
        case Op::Connect: args.push_back("-c"); break;
        case Op::UploadSrec: args.push_back("-u" + imagePath("srec")); break;
        case Op::UploadPof: args.push_back("-u" + imagePath("pof")); break;
        case Op::UploadBin: args.push_back("-u" + imagePath("bin")); break;
        case Op::Reboot: args.push_back("-r"); break;
        case Op::CheckDescriptor: args.push_back("-v"); break;
        case Op::UpgradeC: args.push_back("-p" + firmware_); args.push_back("-a"); break;
        case Op::Discover: break;
        }
        return args;
    }

    // The command as it is started: on a terminal when the run is to show its wait line, in a mount
    // namespace of its own over a full or read-only working folder for the local faults.
    std::vector<std::string> command() const {
        std::vector<std::string> args = arguments();
        if (cell_.fault == Fault::FullDisk || cell_.fault == Fault::ReadOnlyFolder) {
            const std::string mount = cell_.fault == Fault::FullDisk
                                          ? "mount -t tmpfs -o size=64k tmpfs \"$0\" && "
                                            "{ dd if=/dev/zero of=\"$0/fill\" bs=4k 2>/dev/null; true; }"
                                          : "mount -t tmpfs -o ro,size=64k tmpfs \"$0\"";
            std::vector<std::string> wrapped = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                                mount + " && cd \"$0\" && exec \"$@\"", work_};
            wrapped.insert(wrapped.end(), args.begin(), args.end());
            return wrapped;
        }
        if (cell_.exitCode == 130) {
            std::string line;
            for (const std::string& a : args) line += (line.empty() ? "" : " ") + ("'" + a + "'");
            return {"script", "-qfec", line, "/dev/null"};
        }
        return args;
    }

    vexo::lab::RunResult act() {
        auto program = lab_.start(command(), work_);
        if (!program->waitForOutput("> ", 30s)) return program->wait(1s);
        if (const std::string faults = switches(cell_.fault, cell_.silentAfter); !faults.empty())
            lab_.setFaults("cam", faults);
        program->sendInput("1\n");
        std::thread cut;
        if (cell_.fault == Fault::PowerLossProgramming)
            cut = std::thread([&] { powerCutAt({"\"channel\":\"flash-", "\"cmd\":\"data\""}); });
        if (cell_.fault == Fault::PowerLossRestore)
            cut = std::thread([&] { powerCutAt({"\"cmd\":\"WRITEREG\"", "\"addresses\":[\"0xA80"}); });
        if (cell_.exitCode == 130) {
            // The camera fell silent while it rebooted: the program looks for it without limit.
            if (!waitForTerminalText(*program, "waiting for the camera to come back", 60s)) return program->wait(1s);
            program->sendInput("\x03");
            vexo::lab::RunResult r = program->wait(15s);
            if (cut.joinable()) cut.join();
            return r;
        }
        program->sendInput("\n");
        vexo::lab::RunResult r = program->wait(240s);
        if (cut.joinable()) cut.join();
        return r;
    }

    static bool waitForTerminalText(vexo::lab::Process& program, const std::string& text, std::chrono::seconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (program.output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void powerCutAt(const std::vector<std::string>& fragments) {
        if (!awaitLog(lab_, fragments, 120s)) return;
        lab_.powerOff("cam");
        std::this_thread::sleep_for(500ms);
        lab_.powerOn("cam");
    }

    // What the user must not lose: a calibration file is never short, and whenever the camera's identity
    // or calibration differ from before, the file holds what they were. A camera that lost power while
    // programming can be programmed again.
    void checkNothingLost(const Bytes& before, Seen& seen) {
        const fs::path file = fs::path(work_) / kCalibrationFile;
        const bool hasFile = fs::exists(file);
        if (hasFile && fs::file_size(file) != kCalibrationFileSize)
            seen.failures.push_back("calibration file of " + std::to_string(fs::file_size(file)) + " bytes");
        if (cell_.op == Op::UpgradeC) {
            waitPoweredOn();
            const Bytes now = recordFromCamsim(lab_, "cam");
            if (now != before && !(hasFile && fileBytes(file) == before))
                seen.failures.push_back("the camera lost its identity or calibration and no file holds it");
            if (seen.exitCode == 0 && restoredOf(lab_) != restoredBefore_)
                seen.failures.push_back("the upgrade succeeded but the identity or calibration differ from before");
        }
        if (cell_.fault == Fault::PowerLossProgramming) {
            lab_.clearFaults("cam");
            waitPoweredOn();
            const std::string kind = cell_.op == Op::UploadSrec ? "srec" : cell_.op == Op::UploadPof ? "pof" : "bin";
            auto again = lab_.run({vexo::lab::binary("vexolift"), "-d", "-s", "-u" + imagePath(kind)}, "1\n\n", 120s, work_);
            if (outcomeOf(again.out).find("done") == std::string::npos || again.exitCode != 0)
                seen.failures.push_back("programming again afterwards: " + oneLine(outcomeOf(again.out)));
        }
    }

    void waitPoweredOn() {
        for (int i = 0; i < 100 && lab_.state("cam").at("power") != "on"; ++i) std::this_thread::sleep_for(50ms);
    }

    Cell cell_;
    Lab lab_;
    std::string firmware_, work_;
    std::vector<std::string> restoredBefore_;
};

const std::vector<Cell>& matrix() {
    using enum Op;
    using enum Fault;
    using enum Match;
    const std::string listed = "discovering\n1) VX-1000 v1.0.100 b100 003053000001 10.77.1.20";
    const std::string connected = "connect successful", noConnection = "connect failed";
    auto programmed = [](const char* kind) { return std::string("programming VX1000_2_1.") + kind + "\ndone"; };
    auto notOpened = [](const char* kind) { return std::string("programming VX1000_2_1.") + kind; };
    auto notUploaded = [](const char* kind) { return std::string("programming VX1000_2_1.") + kind + "\nupload failed"; };
    const std::string rebooted = "rebooting device - please wait\ndevice powered up successful";
    const std::string corrected = "Filename: camera.xml\nAddress: 0x00010000\nLength: 128\ninvalid file length: 9\n"
                                  "correcting...\ndone";
    const std::string upgraded = "restoring device information and sensor calibration data from file\n\n"
                                 "programming VX1000_2_1.xml\ndone\n\n" + rebooted;
    const std::string noUpgrade = "full upgrade\nconnect failed";
    const std::string noFile = "full upgrade\n\ncalibration file missing, can not proceed";

    // A camera that answers with PENDING_ACK, a wrong answer code or an answer longer than any acknowledge
    // is not talked to at all: the exchange ends at the first such answer, so it is never listed and every
    // session fails to open. Loss and stray acknowledges are outlived by the attempts.
    static const std::vector<Cell> cells = {
        {Discover, Loss10, Exact, listed, 0}, {Discover, Loss50, Exact, listed, 0},
        {Discover, WrongAckId, Exact, listed, 0}, {Discover, PendingAck, Exact, "discovering", 0},
        {Discover, Malformed, Exact, "discovering", 0}, {Discover, Oversized, Exact, "discovering", 0},

        {Connect, Loss10, Exact, connected, 0}, {Connect, Loss50, Exact, connected, 0},
        {Connect, WrongAckId, Exact, connected, 0}, {Connect, PendingAck, Exact, noConnection, 1},
        {Connect, Malformed, Exact, noConnection, 1}, {Connect, Oversized, Exact, noConnection, 1},
        {Connect, SilentMidway, Exact, noConnection, 1, 1},

        {UploadSrec, Loss10, Exact, programmed("srec"), 0}, {UploadSrec, Loss50, Exact, programmed("srec"), 0},
        {UploadSrec, WrongAckId, Exact, programmed("srec"), 0}, {UploadSrec, PendingAck, Exact, notOpened("srec"), 1},
        {UploadSrec, Malformed, Exact, notOpened("srec"), 1}, {UploadSrec, Oversized, Exact, notOpened("srec"), 1},
        {UploadSrec, SilentMidway, Exact, notUploaded("srec"), 1, 8},
        {UploadSrec, PowerLossProgramming, Exact, notUploaded("srec"), 1},

        {UploadPof, Loss10, Exact, programmed("pof"), 0}, {UploadPof, Loss50, Exact, programmed("pof"), 0},
        {UploadPof, WrongAckId, Exact, programmed("pof"), 0}, {UploadPof, PendingAck, Exact, notOpened("pof"), 1},
        {UploadPof, Malformed, Exact, notOpened("pof"), 1}, {UploadPof, Oversized, Exact, notOpened("pof"), 1},
        {UploadPof, SilentMidway, Exact, notUploaded("pof"), 1, 8},
        {UploadPof, PowerLossProgramming, Exact, notUploaded("pof"), 1},

        {UploadBin, Loss10, Exact, programmed("bin"), 0}, {UploadBin, Loss50, Exact, programmed("bin"), 0},
        {UploadBin, WrongAckId, Exact, programmed("bin"), 0}, {UploadBin, PendingAck, Exact, notOpened("bin"), 1},
        {UploadBin, Malformed, Exact, notOpened("bin"), 1}, {UploadBin, Oversized, Exact, notOpened("bin"), 1},
        {UploadBin, SilentMidway, Exact, notUploaded("bin"), 1, 8},
        {UploadBin, PowerLossProgramming, Exact, notUploaded("bin"), 1},

        {Reboot, Loss10, Exact, rebooted, 0}, {Reboot, Loss50, Exact, rebooted, 0},
        {Reboot, WrongAckId, Exact, rebooted, 0}, {Reboot, PendingAck, Exact, noConnection, 1},
        {Reboot, Malformed, Exact, noConnection, 1}, {Reboot, Oversized, Exact, noConnection, 1},
        // Silent from its reboot on: the camera is looked for without limit, as a technician expects while
        // a camera boots; the wait line shows and CTRL-C ends the run.
        {Reboot, SilentMidway, Exact, "", 130, 6},

        {CheckDescriptor, Loss10, Exact, corrected, 0}, {CheckDescriptor, Loss50, Exact, corrected, 0},
        {CheckDescriptor, WrongAckId, Exact, corrected, 0}, {CheckDescriptor, PendingAck, Exact, noConnection, 1},
        {CheckDescriptor, Malformed, Exact, noConnection, 1}, {CheckDescriptor, Oversized, Exact, noConnection, 1},
        // Silent after the location was read: nothing is written from the partial reading.
        {CheckDescriptor, SilentMidway, Exact, "Filename: \nAddress: 0x00010000\nLength: 128\nupload failed", 1, 4},

        {UpgradeC, Loss10, Holds, upgraded, 0}, {UpgradeC, WrongAckId, Holds, upgraded, 0},
        {UpgradeC, PendingAck, Holds, noUpgrade, 1}, {UpgradeC, Malformed, Holds, noUpgrade, 1},
        // Silent while the calibration file is saved: no file with holes is left, and nothing is erased.
        {UpgradeC, SilentMidway, Holds, noFile, 1, 30, "not written: the camera did not answer"},
        // Power lost while the identity goes back: the file keeps it for another try.
        {UpgradeC, PowerLossRestore, Holds, "restoring device information and sensor calibration data from file", 1, 0,
         "writes to the camera failed"},
        {UpgradeC, FullDisk, Holds, noFile, 1, 0, "No space left on device"},
        {UpgradeC, ReadOnlyFolder, Holds, noFile, 1, 0, "Read-only file system"},
    };
    return cells;
}

TEST(FaultMatrixLab, EveryOperationUnderEveryFault) {
    SKIP_WITHOUT_LAB();
    const std::vector<Cell>& cells = matrix();
    std::vector<Seen> seen(cells.size());
    std::atomic<size_t> next{0};
    // Cells are independent (a lab each) and mostly wait on the camera: three run at a time.
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < cells.size();) {
                try {
                    seen[i] = MatrixCell(cells[i]).run();
                } catch (const std::exception& e) {
                    seen[i].failures.push_back(std::string("lab: ") + e.what());
                }
            }
        });
    for (std::thread& t : workers) t.join();

    std::printf("\n%-10s %-24s %-4s %6s  %-58s %s\n", "operation", "fault", "exit", "secs", "what the user saw", "verdict");
    for (size_t i = 0; i < cells.size(); ++i) {
        std::printf("%-10s %-24s %-4d %6.1f  %-58s %s\n", opName(cells[i].op), faultName(cells[i].fault), seen[i].exitCode,
                    seen[i].seconds, oneLine(seen[i].outcome).c_str(), seen[i].failures.empty() ? "ok" : "FAILED");
        for (const std::string& f : seen[i].failures) std::printf("%47s- %s\n", "", f.c_str());
    }
    std::fflush(stdout);
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_TRUE(seen[i].failures.empty()) << opName(cells[i].op) << " under " << faultName(cells[i].fault) << ": "
                                              << seen[i].failures.front() << "\nsaw: " << seen[i].outcome;
}

}  // namespace
