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
// Every Lab tears down its namespaces and its camsim in its destructor; a watcher tears them down as well if the
// test process dies. Tests should call GTEST_SKIP() when Lab::available() is false (not root, no iproute2).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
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
};

struct RunResult {
    int exitCode = -1;  // the program's exit status; 128 + signal when killed
    bool timedOut = false;
    std::string out, err;
};

// Path of a program built into the build's bin folder (vexolift, camsim, ...).
std::string binary(const std::string& name);

class Lab {
public:
    // configText: a camsim configuration (camsim/README.md). Throws LabError when the lab does not come up.
    explicit Lab(const std::string& configText, LabOptions options = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Root, iproute2 and camsim present: the lab can come up on this machine.
    static bool available();

    const std::string& hostNamespace() const { return hostNs_; }
    const std::string& stateDir() const { return dir_; }
    const std::string& controlSocket() const { return control_; }

    // Runs argv in the host namespace with stdinText as its input, in workDir (default: the current folder),
    // and waits for it (killing it after timeout).
    RunResult run(const std::vector<std::string>& argv, const std::string& stdinText = "",
                  std::chrono::milliseconds timeout = std::chrono::seconds(60), const std::string& workDir = "") const;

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
    void reboot(const std::string& camera) const;
    void powerOff(const std::string& camera) const;
    void powerOn(const std::string& camera) const;
    void powerCycle(const std::string& camera, unsigned offMs) const;

private:
    std::string dir_, hostNs_, control_;
};

}  // namespace vexo::lab
