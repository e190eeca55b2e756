// /proc readers of the stream benchmark.
#include "SystemCounters.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace streambench {

namespace {

// Kernel clock ticks per second, the unit of the times in /proc/stat and in each task's stat file.
double ticksPerSecond() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

// A file that cannot be opened yields an empty string, which each caller below treats as missing
// data.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fields of a /proc stat line after the command name in parentheses; fields[0] is the state (field 3).
std::vector<std::string> statFields(const std::string& text) {
    std::vector<std::string> fields;
    // The command name may itself hold spaces or parentheses, so the last ')' ends it, and the two
    // characters ") " after it are skipped. Kernel field N is then fields[N - 3]; for example,
    // utime (field 14) is fields[11].
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream in(text.substr(close + 2));
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

// Numbers as Linux scheduling policies; 4 has no name here and, like any other unlisted value,
// gives "?".
const char* policyName(long policy) {
    switch (policy) {
        case 0: return "OTHER";
        case 1: return "FIFO";
        case 2: return "RR";
        case 3: return "BATCH";
        case 5: return "IDLE";
        default: return "?";
    }
}

struct ThreadFigures {
    double seconds = 0;
    uint64_t voluntary = 0;
    std::string scheduling;
};

// Reads the "tid seconds voluntary scheduling" lines written by sampleThreads; scheduling holds no
// spaces, so >> takes it whole. Reading stops at the first malformed line, and a repeated tid
// keeps its last line.
std::map<int, ThreadFigures> parseSample(const std::string& text) {
    std::map<int, ThreadFigures> m;
    std::istringstream in(text);
    int tid;
    ThreadFigures f;
    while (in >> tid >> f.seconds >> f.voluntary >> f.scheduling) m[tid] = f;
    return m;
}

}  // namespace

double machineBusySeconds() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::istringstream in(readAll("/proc/stat"));
    std::string cpu;
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait;
    unsigned processors = 0;
    // After the aggregate line's first five numbers, getline takes the rest of that line, which
    // does not start with "cpu", so only the per-processor lines cpu0, cpu1, … are counted.
    for (std::string line; std::getline(in, line);)
        processors += line.rfind("cpu", 0) == 0;
    // Example: 4 processors, an elapsed 1000 s and 300000 idle plus I/O-wait ticks at 100 per
    // second give 4000 - 3000 = 1000 busy seconds.
    return elapsed * processors - static_cast<double>(idle + iowait) / ticksPerSecond();
}

double processorBusySeconds(int processor) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::istringstream in(readAll("/proc/stat"));
    const std::string name = "cpu" + std::to_string(processor);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string cpu;
        uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
        words >> cpu >> user >> nice >> system >> idle >> iowait;
        if (cpu == name) return elapsed - static_cast<double>(idle + iowait) / ticksPerSecond();
    }
    // A processor with no line of its own gives 0 rather than a busy time.
    return 0;
}

int receivingProcessor() {
    const char* value = std::getenv("VEXO_BENCH_RX_CPU");
    // An unset or empty variable gives -1; any other text goes through atoi, so a value with no
    // leading digits reads as processor 0.
    return value != nullptr && *value != 0 ? std::atoi(value) : -1;
}

double processSeconds(int pid) {
    const std::vector<std::string> f = statFields(readAll("/proc/" + std::to_string(pid) + "/stat"));
    // A process that has exited leaves the file unreadable, so there are no fields and the result
    // is 0.
    if (f.size() < 13) return 0;
    return (std::stod(f[11]) + std::stod(f[12])) / ticksPerSecond();  // utime, stime (fields 14, 15)
}

ThreadSample sampleThreads() {
    ThreadSample sample;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return sample;
    std::ostringstream out;
    while (dirent* e = ::readdir(dir)) {
        // Skips the "." and ".." entries.
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        const std::vector<std::string> f = statFields(readAll(base + "/stat"));
        // A thread that ended between readdir and reading its stat gives an empty text and is
        // skipped; 39 fields are needed to reach policy at fields[38].
        if (f.size() < 39) continue;
        const double seconds = (std::stod(f[11]) + std::stod(f[12])) / ticksPerSecond();
        // rt_priority and policy are fields 40 and 41.
        const std::string scheduling = std::string(policyName(std::stol(f[38]))) + "/" + f[37];
        uint64_t voluntary = 0;
        std::istringstream status(readAll(base + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = std::stoull(line.substr(24));
        // One line per thread; seconds are written with the stream's default six significant
        // digits, and busiestThread reads them back at that precision.
        out << e->d_name << ' ' << seconds << ' ' << voluntary << ' ' << scheduling << '\n';
    }
    ::closedir(dir);
    sample.text = out.str();
    return sample;
}

BusiestThread busiestThread(const ThreadSample& before, const ThreadSample& after) {
    const auto b = parseSample(before.text), a = parseSample(after.text);
    BusiestThread best;
    for (const auto& [tid, f] : a) {
        const auto it = b.find(tid);
        // A thread absent from before counts its whole total; threads that are gone by after are
        // not considered.
        const double seconds = f.seconds - (it != b.end() ? it->second.seconds : 0);
        const uint64_t wakeUps = f.voluntary - (it != b.end() ? it->second.voluntary : 0);
        // While best still holds its default "-" scheduling, more wake-ups also win; after that,
        // only more processor seconds do. Example: threads with (0 s, 5 wake-ups) then (0 s, 9)
        // pick the first, because once it is chosen the scheduling is no longer "-".
        if (seconds > best.seconds || (best.scheduling == "-" && wakeUps > best.wakeUps))
            best = {seconds, wakeUps, f.scheduling};
    }
    return best;
}

uint64_t udpReceiveBufferErrors() {
    std::istringstream in(readAll("/proc/thread-self/net/snmp"));
    std::vector<std::string> names, values;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Udp: ", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        // The file has two "Udp:" lines, names then values; the first fills names and any later
        // one fills values, and a name's value sits at the same position.
        std::vector<std::string>& into = names.empty() ? names : values;
        for (std::string w; words >> w;) into.push_back(w);
    }
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == "RcvbufErrors") return std::stoull(values[i]);
    // A missing file or counter gives 0.
    return 0;
}

}  // namespace streambench
