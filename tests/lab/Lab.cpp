// vexo_lab: bringing a lab up and down through scripts/lab.sh, running programs in it, camsim's control channel.
#include "Lab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef VEXO_LAB_SCRIPT
#error "VEXO_LAB_SCRIPT must name scripts/lab.sh"
#endif
#ifndef VEXO_BIN_DIR
#error "VEXO_BIN_DIR must name the build's bin folder"
#endif

namespace vexo::lab {

namespace {

// Owns one descriptor and closes it when destroyed or reset; -1 means none, so a moved-from or
// already reset Fd closes nothing a second time.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Closes only an open descriptor and always leaves -1 behind, so a second reset, or
    // destruction after one, does nothing.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A child process in a process group of its own, with pipes for its standard input, output and error.
struct Child {
    pid_t pid;
    // in is the write end feeding the child's standard input; out and err are the read ends of its
    // standard output and error. The caller owns all three and must close them.
    int in, out, err;  // our ends
};

// Forks and execs argv[0] (searched on PATH) in a new process group, with its three standard
// streams on fresh pipes. Throws LabError when a pipe or the fork fails; in the child, exit code
// 126 means workDir could not be entered and 127 that exec failed.
Child startChild(const std::vector<std::string>& argv, const std::string& workDir) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipes' other ends out of the started program; the copies dup2 makes
    // on 0, 1 and 2 do not carry that flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw LabError("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw LabError("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0), ::dup2(out[1], 1), ::dup2(err[1], 2);
        // _exit, not exit, so the forked copy runs none of the parent's exit handlers and flushes
        // none of its copied stdio buffers.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        // execvp wants non-const char*; the strings stay alive in argv until exec replaces the
        // process image.
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here, so that a kill of the group cannot come before the child's own call
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    return {pid, in[1], out[0], err[0]};
}

// Runs argv with stdin text, collecting stdout and stderr; kills the process group after the timeout.
RunResult spawn(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds timeout,
                const std::string& workDir) {
    // Reads stdout and stderr while feeding stdin in a single poll loop, so neither side can block
    // the other on a full pipe.
    const Child child = startChild(argv, workDir);
    const pid_t pid = child.pid;
    Fd toChild(child.in), fromOut(child.out), fromErr(child.err);
    ::fcntl(toChild.get(), F_SETFL, O_NONBLOCK);
    RunResult r;
    std::size_t written = 0;
    // With no input, standard input closes at once and the program's first read sees EOF; the -1
    // left behind makes poll skip that entry.
    if (input.empty()) toChild.reset();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{fromOut.get(), POLLIN, 0}, {fromErr.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
        // Waits at most 200 ms so the deadline is checked again soon. Each revents starts at zero,
        // so after an interrupted poll the pass reads and writes nothing.
        if (::poll(fds, 3, int(std::min<long>(left.count(), 200))) < 0 && errno != EINTR) break;
        char buf[65536];
        for (int k = 0; k < 2; ++k) {
            // POLLHUP counts too, so a closed pipe still gets a read; that read returns 0 and ends
            // the stream.
            if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
            ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            // A result of 0 or an error ends that stream, and resetting its Fd turns its poll
            // entry to -1 on later passes.
            if (got > 0) (k ? r.err : r.out).append(buf, std::size_t(got));
            else (k ? errOpen : outOpen) = false, (k ? fromErr : fromOut).reset();
        }
        if (toChild.get() >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(toChild.get(), input.data() + written, input.size() - written);
            if (put > 0) written += std::size_t(put);
            // A failed write, such as the reader having gone, ends input just as finishing it
            // does.
            if (put < 0 || written == input.size()) toChild.reset();  // end of input: the program sees EOF
        }
    }
    int status = 0;
    // Reaps the child, retrying only on EINTR; after a timeout the SIGKILL sent above makes this
    // return.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ::kill(-pid, SIGKILL);  // nothing of the program's group may stay behind
    // A normal exit with 3 gives 3; death by SIGKILL (signal 9) gives 128 + 9 = 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff".
std::string hexOf(const std::vector<std::uint8_t>& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (auto v : b) s += d[v >> 4], s += d[v & 15];
    return s;
}

// Reads the text two characters at a time, so "0aff" gives {0x0A, 0xFF} and a trailing odd digit
// is dropped. std::stoi throws when a pair does not begin with a hex digit.
std::vector<std::uint8_t> bytesOf(const std::string& hex) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

std::string firstLine(const std::string& s) {
    auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

}  // namespace

// Only builds the path; it does not check that the file exists.
std::string binary(const std::string& name) { return std::string(VEXO_BIN_DIR) + "/" + name; }

// Starts the child and a reader thread at once, so output is drained even when nobody asks for it.
Process::Process(const std::vector<std::string>& argv, const std::string& workDir) {
    const Child child = startChild(argv, workDir);
    pid_ = child.pid, in_ = child.in, out_ = child.out, err_ = child.err;
    // The thread holds this, so the Process must not move while it runs; the destructor joins the
    // thread before the object goes away.
    reader_ = std::thread([this] { collect(); });
}

// Blocks until both pipes report end, then reaps the child and publishes its status with ended_
// under the mutex.
void Process::collect() {
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        // A finished stream is given fd -1, which poll ignores, so the loop keeps waiting on the
        // other stream alone.
        pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            std::lock_guard lock(mutex_);
            if (got > 0) (k ? stderr_ : stdout_).append(buf, std::size_t(got));
            else (k ? errOpen : outOpen) = false;
        }
        // Wakes waiters after every pass, so waitForOutput checks for its text again as each chunk
        // lands.
        changed_.notify_all();
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    ::kill(-pid_, SIGKILL);
    std::lock_guard lock(mutex_);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended_ = true;
    changed_.notify_all();
}

// True only when the text shows up in stdout within the timeout; it returns false early once the
// process ends without it. The whole collected output is searched, so a match split across two
// reads still counts.
bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stdout_.find(text) != std::string::npos || ended_; }) &&
           stdout_.find(text) != std::string::npos;
}

// Blocking writes until all of text is sent or a write fails; after closeInput it does nothing.
void Process::sendInput(const std::string& text) {
    if (in_ < 0) return;
    for (std::size_t at = 0; at < text.size();) {
        ssize_t put = ::write(in_, text.data() + at, text.size() - at);
        if (put <= 0) break;
        at += std::size_t(put);
    }
}

// Lets the child see EOF; calling it again does nothing.
void Process::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

std::string Process::output() {
    std::lock_guard lock(mutex_);
    return stdout_;
}

// Closes stdin first, so a program that reads until EOF can finish. On timeout it kills the group
// and then waits with no limit for the reader to record the end.
RunResult Process::wait(std::chrono::milliseconds timeout) {
    closeInput();
    RunResult r;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return ended_; })) {
            r.timedOut = true;
            ::kill(-pid_, SIGKILL);
            changed_.wait(lock, [&] { return ended_; });
        }
        r.exitCode = status_;
        r.out = stdout_;
        r.err = stderr_;
    }
    return r;
}

Process::~Process() {
    // Output is closed only after the join, because collect may still be polling those
    // descriptors.
    closeInput();
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock: once ended_ is set the child has been reaped, and its group is
        // not signalled again.
        if (!ended_) ::kill(-pid_, SIGKILL);
    }
    if (reader_.joinable()) reader_.join();
    ::close(out_), ::close(err_);
}

// Worked out once per test process and cached: the caller must be root, camsim must be executable,
// and ip must be able to create a namespace holding a bridge and a veth pair.
bool Lab::available() {
    static const bool usable = [] {
        if (::geteuid() != 0 || ::access(binary("camsim").c_str(), X_OK) != 0) return false;
        // A namespace with a bridge and a veth pair in it: what every lab needs of the kernel.
        std::string ns = "vxlprobe" + std::to_string(::getpid());
        std::string probe = "command -v ip >/dev/null 2>&1 && ip netns add " + ns + " 2>/dev/null && ip -n " + ns +
                            " link add b0 type bridge 2>/dev/null && ip -n " + ns +
                            " link add v0 type veth peer name v1 2>/dev/null";
        bool ok = std::system(probe.c_str()) == 0;
        // Deleted whether or not the probe succeeded; links made inside go with the namespace.
        std::system(("ip netns del " + ns + " 2>/dev/null").c_str());
        return ok;
    }();
    return usable;
}

// Writes the configuration to a temporary file, runs lab.sh up for at most 60 s, and takes the
// lab's folder, host namespace and camsim control path from the KEY=VALUE lines it prints.
Lab::Lab(const std::string& configText, LabOptions options) {
    // mkstemp replaces the Xs with a unique name and creates the file; the ofstream then reopens
    // it by that name.
    char path[] = "/tmp/vxlab-config.XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) throw LabError("cannot write the lab configuration");
    {
        std::ofstream out(path);
        out << configText;
    }
    ::close(fd);
    // A program that ends before it has read its input must not take the test down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> up = {"bash", VEXO_LAB_SCRIPT, "up", "--config", path, "--adapters",
                                   std::to_string(options.adapters), "--host-ip0", options.hostIp0, "--host-ip1",
                                   options.hostIp1, "--camsim", binary("camsim"), "--owner", std::to_string(::getpid()),
                                   "--quiet"};
    if (options.sameSegment) up.push_back("--same-segment");
    if (options.bareAdapter) up.push_back("--bare-adapter");
    // mtu 0 leaves out the flag, so the script's own default applies.
    if (options.mtu != 0) up.insert(up.end(), {"--mtu", std::to_string(options.mtu)});
    RunResult r = spawn(up, "", std::chrono::seconds(60), "");
    ::unlink(path);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines without '=' are skipped, the value is everything after the first '=', and a
        // repeated key keeps its last value.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "VEXO_LAB_DIR") dir_ = value;
        if (key == "VEXO_LAB_HOSTNS") hostNs_ = value;
        if (key == "CAMSIM_CONTROL") control_ = value;
    }
    // CAMSIM_CONTROL is not required here; without it, control fails later when connecting.
    if (r.exitCode != 0 || dir_.empty() || hostNs_.empty()) {
        // A destructor does not run when a constructor throws, so a half-built lab is taken down
        // here.
        if (!dir_.empty()) spawn({"bash", VEXO_LAB_SCRIPT, "down", dir_}, "", std::chrono::seconds(30), "");
        throw LabError("lab did not come up: " + r.err);
    }
}

// Its exit code and output are ignored, since a destructor has no way to report them.
Lab::~Lab() { spawn({"bash", VEXO_LAB_SCRIPT, "down", dir_}, "", std::chrono::seconds(30), ""); }

// Runs argv inside the lab through lab.sh exec; the words after "--" are passed as they are.
RunResult Lab::run(const std::vector<std::string>& argv, const std::string& stdinText, std::chrono::milliseconds timeout,
                   const std::string& workDir) const {
    std::vector<std::string> full = {"bash", VEXO_LAB_SCRIPT, "exec", dir_, "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return spawn(full, stdinText, timeout, workDir);
}

// Same wrapping as run, but returns at once with a Process still running.
std::unique_ptr<Process> Lab::start(const std::vector<std::string>& argv, const std::string& workDir) const {
    std::vector<std::string> full = {"bash", VEXO_LAB_SCRIPT, "exec", dir_, "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return std::unique_ptr<Process>(new Process(full, workDir));
}

// Runs fn on a thread that has entered the host namespace. Any exception, whether from entering or
// from fn, is rethrown on the calling thread after the join, so the references the lambda captures
// are still valid.
void Lab::inHostNamespace(const std::function<void()>& fn) const {
    std::exception_ptr failure;
    // setns moves only the calling thread, so a fresh thread carries the work and the test's thread stays put.
    std::thread t([&] {
        try {
            // /run/netns is where ip netns keeps its named namespaces.
            int ns = ::open(("/run/netns/" + hostNs_).c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
                if (ns >= 0) ::close(ns);
                throw LabError("cannot enter " + hostNs_);
            }
            ::close(ns);
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    t.join();
    if (failure) std::rethrow_exception(failure);
}

// Sends one request per connection and reads until camsim closes the connection or stays silent
// for 10 s. The reply must start with "ok"; it returns the lines after the first, or an empty
// string when there is only one line.
std::string Lab::control(const std::string& request) const {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // a{} zeroes the structure and the copy stops one byte short, so the path always ends with a
    // terminator; a longer path is cut.
    std::strncpy(a.sun_path, control_.c_str(), sizeof a.sun_path - 1);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw LabError("cannot reach camsim at " + control_ + ": " + std::strerror(errno));
    // After 10 s of silence recv returns -1, ending the read loop with whatever has arrived.
    timeval tv{10, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string line = request + "\n";
    // MSG_NOSIGNAL gives an error instead of SIGPIPE if camsim has gone.
    if (::send(s.get(), line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) throw LabError("control send failed");
    std::string reply;
    char buf[65536];
    for (ssize_t got; (got = ::recv(s.get(), buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(got));
    // rfind with position 0 tests for a prefix only.
    if (reply.rfind("ok", 0) != 0) throw LabError("camsim: " + request + ": " + firstLine(reply));
    auto nl = reply.find('\n');
    return nl == std::string::npos ? std::string() : reply.substr(nl + 1);
}

std::uint32_t Lab::readRegister(const std::string& camera, std::uint32_t address) const {
    // The address goes out in decimal and the reply is read as hex; std::stoul throws when the
    // first line is not hex.
    return std::uint32_t(std::stoul(firstLine(control("readreg " + camera + " " + std::to_string(address))), nullptr, 16));
}

void Lab::writeRegister(const std::string& camera, std::uint32_t address, std::uint32_t value) const {
    control("writereg " + camera + " " + std::to_string(address) + " " + std::to_string(value));
}

std::vector<std::uint8_t> Lab::readMemory(const std::string& camera, std::uint32_t address, std::uint32_t count) const {
    return bytesOf(firstLine(control("readmem " + camera + " " + std::to_string(address) + " " + std::to_string(count))));
}

void Lab::writeMemory(const std::string& camera, std::uint32_t address, const std::vector<std::uint8_t>& data) const {
    // The bytes travel as one hex word, as hexOf writes them.
    control("writemem " + camera + " " + std::to_string(address) + " " + hexOf(data));
}

std::vector<std::uint8_t> Lab::flashImage(const std::string& camera, const std::string& variant) const {
    return bytesOf(firstLine(control("flash " + camera + " " + variant)));
}

std::map<std::string, std::string> Lab::state(const std::string& camera) const {
    std::map<std::string, std::string> m;
    std::istringstream lines(control("state " + camera));
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::vector<std::string> Lab::commandLog(const std::string& camera, std::size_t from) const {
    std::vector<std::string> v;
    std::istringstream lines(control("log " + camera + " " + std::to_string(from)));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) v.push_back(line);
    return v;
}

// Every fault helper below builds one "fault" request; for example dropAnswers(cam, k, 3) sends
// "fault cam drop_next=k:3".
void Lab::setFaults(const std::string& camera, const std::string& settings) const { control("fault " + camera + " " + settings); }
void Lab::clearFaults(const std::string& camera) const { control("faults " + camera + " clear"); }
void Lab::dropAnswers(const std::string& camera, const std::string& kind, unsigned count) const {
    setFaults(camera, "drop_next=" + kind + ":" + std::to_string(count));
}
// Four decimals: a share of 0.25 travels as "0.2500".
void Lab::loseShare(const std::string& camera, const std::string& kind, double share) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", share);
    setFaults(camera, "drop_share=" + kind + ":" + text);
}
void Lab::loseRandomly(const std::string& camera, const std::string& kind, double chance, unsigned seed) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", chance);
    setFaults(camera, "random_seed=" + std::to_string(seed) + " drop_random=" + kind + ":" + text);
}
void Lab::duplicateAnswers(const std::string& camera, const std::string& kind, unsigned afterMs) const {
    setFaults(camera, "duplicate=" + kind + ":" + std::to_string(afterMs));
}
void Lab::delayAnswers(const std::string& camera, const std::string& kind, unsigned ms) const {
    setFaults(camera, "delay_ms=" + kind + ":" + std::to_string(ms));
}

namespace {
// Uppercase hex with a 0x prefix: 4096 gives "0x1000".
std::string addressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}
}  // namespace

// times 0 leaves out the "*n" suffix; address 0x20, status 5, times 2 gives
// "write_error=0x20:5*2".
void Lab::failWrites(const std::string& camera, std::uint32_t address, unsigned times, std::uint16_t status) const {
    setFaults(camera, "write_error=" + addressText(address) + ":" + std::to_string(status) +
                          (times ? "*" + std::to_string(times) : std::string()));
}
void Lab::loseWrites(const std::string& camera, std::uint32_t address, unsigned times) const {
    setFaults(camera, "write_lost=" + addressText(address) + (times ? "*" + std::to_string(times) : std::string()));
}
// Packed as step#nth:offMs@delayMs, for example "cut_power_after=s#2:500@0".
void Lab::cutPowerAfter(const std::string& camera, const std::string& step, unsigned offMs, unsigned nth,
                        unsigned delayMs) const {
    setFaults(camera, "cut_power_after=" + step + "#" + std::to_string(nth) + ":" + std::to_string(offMs) + "@" +
                          std::to_string(delayMs));
}
void Lab::faultsAfter(const std::string& camera, const std::string& step, const std::string& settings) const {
    control("when " + camera + " " + step + " " + settings);
}
void Lab::setTiming(const std::string& camera, const std::string& key, unsigned ms) const {
    control("set " + camera + " " + key + "=" + std::to_string(ms));
}
void Lab::holdControl(const std::string& camera, const std::string& access, unsigned ms, bool everyBoot,
                      const std::string& after) const {
    // after is added only when it is not empty.
    control("hold " + camera + " " + access + " ms=" + std::to_string(ms) + " every_boot=" + (everyBoot ? "1" : "0") +
            (after.empty() ? std::string() : " after=" + after));
}
void Lab::releaseControl(const std::string& camera) const { control("hold " + camera + " none"); }

// Keeps only log lines whose event is "step", reading the time, name and count from each line by
// plain text search.
std::vector<Lab::Step> Lab::steps(const std::string& camera, std::size_t from) const {
    std::vector<Step> out;
    // {"t_ms":12.500,"camera":"cam","event":"step","step":"stored-pof","n":1,...}
    for (const std::string& line : commandLog(camera, from)) {
        if (line.find("\"event\":\"step\"") == std::string::npos) continue;
        Step s;
        s.line = line;
        // The time is the text after the line's first ':', so t_ms must be the first field;
        // std::stod stops at the comma, which gives 12.5 for the example above.
        s.tMs = std::stod(line.substr(line.find(':') + 1));
        // Skips the 8 characters of "step":" to reach the name's first letter.
        const auto name = line.find("\"step\":\"") + 8;
        s.name = line.substr(name, line.find('"', name) - name);
        // Skips the 4 characters of "n": before the count.
        s.n = static_cast<unsigned>(std::stoul(line.substr(line.find("\"n\":") + 4)));
        out.push_back(s);
    }
    return out;
}

void Lab::reboot(const std::string& camera) const { control("reboot " + camera); }

// Turns on receive offload at the lab's eth0 with a 200000 flush timeout and 2 deferred
// interrupts, then turns off segmentation offload on the switch's h0 port. Returns false with a
// message on stderr if either step fails.
bool Lab::mergeAtHostAdapter() const {
    const RunResult r = run({"sh", "-c",
                             "ethtool -K eth0 gro on && echo 200000 > /sys/class/net/eth0/gro_flush_timeout && "
                             "echo 2 > /sys/class/net/eth0/napi_defer_hard_irqs"});
    if (r.exitCode != 0) {
        std::fprintf(stderr, "receive offload at eth0: %s%s\n", r.out.c_str(), r.err.c_str());
        return false;
    }
    // The switch's namespace is the host's name with its last letter 's'.
    std::string switchNs = hostNs_;
    // The constructor throws when hostNs_ is empty, so back() always has a letter to replace.
    switchNs.back() = 's';
    if (std::system(("ip netns exec " + switchNs + " ethtool -K h0 tso off gso off >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "receive offload: the switch's port keeps its segmentation offload\n");
        return false;
    }
    return true;
}

void Lab::powerOff(const std::string& camera) const { control("power " + camera + " off"); }
void Lab::powerOn(const std::string& camera) const { control("power " + camera + " on"); }
// offMs travels as a decimal word after "cycle".
void Lab::powerCycle(const std::string& camera, unsigned offMs) const {
    control("power " + camera + " cycle " + std::to_string(offMs));
}

void Lab::stream(const std::string& camera, const std::string& host, std::uint16_t port, unsigned frames,
                 unsigned frameSize, unsigned packetSize, unsigned intervalMs, unsigned lossEvery) const {
    // The seven values go as decimal words in a fixed order after the camera name.
    control("stream " + camera + " " + host + " " + std::to_string(port) + " " + std::to_string(frames) + " " +
            std::to_string(frameSize) + " " + std::to_string(packetSize) + " " + std::to_string(intervalMs) + " " +
            std::to_string(lossEvery));
}

}  // namespace vexo::lab
