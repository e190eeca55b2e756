// vexo_lab: end-to-end test support. Brings up a private lab network with emulated cameras (scripts/lab.sh and
// camsim), runs programs on the host side of it, and reads and steers the cameras through camsim's control channel.
//
//   vexo::lab::Lab lab(R"([camera]
//   name = cam1
//   ip = 10.77.1.20
//   )");                                                   // host adapter eth0 is 10.77.1.1/24 by default
//   auto r = lab.run({vexo::lab::binary("vexolift"), "-d"}, "\n");
//   EXPECT_EQ(r.exitCode, 0);
//   auto log = lab.commandLog("cam1");                     // one JSON line per datagram the camera received
//
//   auto p = lab.start({vexo::lab::binary("vexolift"), "-d", "-s", "-r"});   // act while it runs
//   p->sendInput("1\n");
//   ASSERT_TRUE(p->waitForOutput("disconnect device from power", 10s));
//   lab.powerCycle("cam3", 500);
//   auto r = p->wait(60s);
//
// Every Lab tears down its namespaces and its camsim in its destructor; a watcher tears them down as well if the
// test process dies. Tests should call GTEST_SKIP() when Lab::available() is false (not root, no iproute2).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace vexo::lab {

// Thrown when the lab cannot be brought up or the control channel refuses a request.
struct LabError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LabOptions {
    int adapters = 1;                       // host adapters eth0 (and eth1)
    std::string hostIp0 = "10.77.1.1/24";   // eth0; cameras with "segment = 0" are on its network
    std::string hostIp1 = "10.77.2.1/24";   // eth1; cameras with "segment = 1"
    bool sameSegment = false;               // eth0 and eth1 on one network: every camera answers on both
    bool bareAdapter = false;               // one more Ethernet adapter, eth9, up but without an IPv4 address
    unsigned mtu = 0;                       // MTU of every link of the lab (9000 for jumbo frames); 0: 1500
};

struct RunResult {
    int exitCode = -1;  // the program's exit status; 128 + signal when killed
    bool timedOut = false;
    std::string out, err;
};

// Path of a program built into the build's bin folder (vexolift, camsim, ...).
std::string binary(const std::string& name);

// A program running in the lab's host namespace, for tests that must act while it runs (for example power-cycle
// a camera when the program asks for it). Its output is collected in the background; the destructor kills it.
class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits until text has appeared on standard output (from the start of the run); false on timeout or exit.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    void sendInput(const std::string& text);  // written to the program's standard input
    void closeInput();                        // the program sees end of input
    // Waits for the program to end (killing it after timeout) and returns everything it wrote.
    RunResult wait(std::chrono::milliseconds timeout);
    std::string output();                     // standard output so far

private:
    friend class Lab;
    Process(const std::vector<std::string>& argv, const std::string& workDir);
    void collect();

    int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string stdout_, stderr_;
    bool ended_ = false;
    int status_ = 0;
    std::thread reader_;
};

class Lab {
public:
    // configText: a camsim configuration (camsim/README.md). Throws LabError when the lab does not come up.
    explicit Lab(const std::string& configText, LabOptions options = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Root, iproute2, camsim, and a kernel that lets us make namespaces, bridges and veth pairs (probed once).
    static bool available();

    const std::string& hostNamespace() const { return hostNs_; }
    const std::string& stateDir() const { return dir_; }
    const std::string& controlSocket() const { return control_; }

    // Runs argv in the host namespace with stdinText as its input, in workDir (default: the current folder),
    // and waits for it (killing it after timeout).
    RunResult run(const std::vector<std::string>& argv, const std::string& stdinText = "",
                  std::chrono::milliseconds timeout = std::chrono::seconds(60), const std::string& workDir = "") const;

    // Starts argv in the host namespace and returns at once; see Process.
    std::unique_ptr<Process> start(const std::vector<std::string>& argv, const std::string& workDir = "") const;

    // Runs fn on a thread that lives in the host namespace: sockets it opens belong to the lab network.
    void inHostNamespace(const std::function<void()>& fn) const;

    // Control channel. Each throws LabError with camsim's message when the request fails.
    std::string control(const std::string& request) const;           // raw request; returns the data lines
    std::uint32_t readRegister(const std::string& camera, std::uint32_t address) const;
    void writeRegister(const std::string& camera, std::uint32_t address, std::uint32_t value) const;
    std::vector<std::uint8_t> readMemory(const std::string& camera, std::uint32_t address, std::uint32_t count) const;
    void writeMemory(const std::string& camera, std::uint32_t address, const std::vector<std::uint8_t>& data) const;
    // The last image a flash loader ("srec", "pof", "bin") stored completely; empty when none.
    std::vector<std::uint8_t> flashImage(const std::string& camera, const std::string& variant) const;
    std::map<std::string, std::string> state(const std::string& camera) const;  // name, power, mac, ip, serial, ...
    // Log lines (JSON) of one camera or "all", from line number `from` of the common log on.
    std::vector<std::string> commandLog(const std::string& camera = "all", std::size_t from = 0) const;
    void setFaults(const std::string& camera, const std::string& settings) const;  // "gvcp_drop=0.5 silent=1"
    void clearFaults(const std::string& camera) const;
    // Answers of one kind of request ("discovery" by broadcast, "probe" (a DISCOVERY to the camera's own address),
    // "forceip", "readreg", "writereg", "readmem", "writemem", "srec", "pof", "bin"): the next `count` are lost;
    // a share (0..1) of them is lost, evenly spread; each is lost with that chance, as on a lossy link (the seed
    // repeats a run); each is sent twice (the copy afterMs later); each leaves ms later.
    void dropAnswers(const std::string& camera, const std::string& kind, unsigned count) const;
    void loseShare(const std::string& camera, const std::string& kind, double share) const;
    void loseRandomly(const std::string& camera, const std::string& kind, double chance, unsigned seed = 1) const;
    void duplicateAnswers(const std::string& camera, const std::string& kind, unsigned afterMs = 0) const;
    void delayAnswers(const std::string& camera, const std::string& kind, unsigned ms) const;
    // WRITEREG/WRITEMEM touching address: answered with status (times: how many writes; 0: every one), or
    // acknowledged but not stored (the word keeps its value).
    void failWrites(const std::string& camera, std::uint32_t address, unsigned times = 1,
                    std::uint16_t status = 0x8FFF) const;
    void loseWrites(const std::string& camera, std::uint32_t address, unsigned times = 1) const;
    // The power goes off for offMs when the camera passes `step` for the nth time from now, delayMs after it
    // (at least 1 ms, so that the answer of the step's own request has left). Steps: "session", "forceip",
    // "reboot-ack", "boot", "stored-srec", "stored-pof", "stored-bin", "stored", "calibration-first",
    // "calibration-last", "device-info-committed", "first-url", "descriptor-update" (camsim/README.md).
    void cutPowerAfter(const std::string& camera, const std::string& step, unsigned offMs, unsigned nth = 1,
                       unsigned delayMs = 0) const;
    // Fault switches ("drop_next=probe:3 gvcp_delay_ms=50") set when the camera passes a step ("reboot-ack#2",
    // "stored-pof@200"); they count from now.
    void faultsAfter(const std::string& camera, const std::string& step, const std::string& settings) const;
    // Changes a timing of the camera from now on: "reboot_ms", "reboot_linger_ms", "programming_ms",
    // "heartbeat_default_ms".
    void setTiming(const std::string& camera, const std::string& key, unsigned ms) const;
    // Another host takes the camera's control channel whenever it is free: access "exclusive" or "control", for
    // ms (0: until released), again after every boot, from a step on ("stored-pof", "boot#2@500"; empty: now).
    void holdControl(const std::string& camera, const std::string& access, unsigned ms = 0, bool everyBoot = false,
                     const std::string& after = "") const;
    void releaseControl(const std::string& camera) const;
    // The steps the camera passed, from line `from` of the common log on, in order.
    struct Step {
        double tMs = 0;    // since camsim started
        std::string name;  // "stored-pof", ...
        unsigned n = 0;    // this step's number since the camera started
        std::string line;  // the whole log line
    };
    std::vector<Step> steps(const std::string& camera, std::size_t from = 0) const;
    void reboot(const std::string& camera) const;
    void powerOff(const std::string& camera) const;
    void powerOn(const std::string& camera) const;
    void powerCycle(const std::string& camera, unsigned offMs) const;
    // Receive offload at the host's eth0 as a real adapter has it: on a veth link the kernel merges only what
    // comes through the link's polled path, which takes the switch's port without segmentation offload, a flush
    // timeout (200 us) and deferred interrupts, so that one poll finds a run of packets to merge. The library
    // makes no such setting; the lab and the benchmark do. False, with what failed on stderr, where it cannot.
    bool mergeAtHostAdapter() const;
    // The camera streams frames (GVSP: leader, data packets of packetSize - 36 bytes, trailer) to host:port;
    // every lossEvery-th data packet (0: none) is held back until a PACKETRESEND asks for it.
    void stream(const std::string& camera, const std::string& host, std::uint16_t port, unsigned frames,
                unsigned frameSize, unsigned packetSize = 1500, unsigned intervalMs = 10, unsigned lossEvery = 0) const;

private:
    std::string dir_, hostNs_, control_;
};

}  // namespace vexo::lab
