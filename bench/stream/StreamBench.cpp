// The stream benchmark: one camsim acquisition at rising packet rates, with 1500- and 9000-byte packets, received
// in turn by the library's receiver and by Aravis's receiver in both of its receive paths, each run a process of
// its own under the same conditions, and the figures side by side with their medians and spreads.
//
//   bench_stream [--seconds S] [--repeats N] [--sizes 1500,9000] [--rates R,R,...] [--buffers N]
//                [--receivers library,aravis-ring,aravis-socket,before=PATH,library@floor=1] [--offload 0|1]
//                [--gro 0|1] [--pin 0|1]
//
// Fair by construction: every receiver gets the same number of buffers (default 50) and real-time priority
// (the library's threads take it themselves, Aravis runs under chrt at the same level; each run prints what its
// busiest thread had); the order of the receivers turns with every repeat; processor time is read three ways
// over the same window (the receiver process; the whole machine, elapsed time times the processors less their
// idle time, less the lab's busy rate measured before the runs; and camsim) and divided by the packets the
// receiver really got. On veth the kernel bills part of the receive work to the sender's system call, so the
// whole machine per packet is the figure to compare.
//
// camsim sends one datagram per packet (--offload 0, the default, as a camera does) or with segmentation offload
// (--offload 1: only to find how fast camsim itself can go). --gro 1 turns receive offload on at the host's
// adapter, as a real adapter has it. A "*" marks a run where the camera kept less than 90 % of the rate asked
// for: there camsim, not the receiver, set the pace. --pin 1 measures the receiver rather than the sender: camsim on
// processor 0, the receiver and the host's receive processing on processor 1, and that processor's busy time per
// packet. Needs root (the lab's namespaces).
#include "Lab.h"
#include "SystemCounters.h"
#include "platform/Time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFrameIntervalMs = 10;
constexpr unsigned kWidth = 2048;
constexpr int kPriority = 50;  // where the library's threads put themselves: the middle of the real-time range

struct Options {
    double seconds = 8;
    unsigned repeats = 3;
    unsigned buffers = 50;
    std::vector<unsigned> sizes{1500, 9000};
    std::vector<unsigned> rates;  // empty: the default ladder of each size
    std::vector<std::string> receivers{"library", "aravis-ring", "aravis-socket"};
    bool offload = false;
    bool gro = false;
    bool pin = false;  // camsim on processor 0; the receiver and the host's receive processing on processor 1
    double idleRate = 0;  // busy seconds per second of the machine with the lab up and nothing streaming
    double rxIdleRate = 0;  // the same for the receiving processor (--pin 1)
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, ',');)
        if (!p.empty()) parts.push_back(p);
    return parts;
}

struct Step {
    unsigned packetSize, height, packetsPerFrame;
    double packetsPerSecond() const { return packetsPerFrame * 1000.0 / kFrameIntervalMs; }
};

Step stepFor(unsigned packetSize, unsigned packetsPerSecond) {
    const unsigned payload = packetSize - 36;
    const unsigned wanted = std::max(3u, packetsPerSecond * kFrameIntervalMs / 1000);
    const unsigned height = std::clamp((wanted - 2) * payload / kWidth, 1u, 4096u);
    return {packetSize, height, (kWidth * height + payload - 1) / payload + 2};
}

using Figures = std::map<std::string, std::string>;

Figures parseFigures(const std::string& line) {
    Figures f;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

double number(const Figures& f, const std::string& key, double otherwise = -1) {
    const auto it = f.find(key);
    return it == f.end() ? otherwise : std::atof(it->second.c_str());
}

struct Run {
    bool ran = false;
    Figures figures;
    double seconds = 0, idleRate = 0;
    unsigned sent = 0, frames = 0, failed = 0;
    double packets = 0, machine = 0, process = 0, camsim = 0, perWakeUp = 0;
    double receiving = -1;  // busy seconds of the receiving processor (--pin 1), else -1
    unsigned resends = 0;
    bool sourceLimited = false;
    bool lossFree() const { return ran && failed == 0 && frames > 0; }
};

std::string camsimPid(const vexo::lab::Lab& lab) {
    std::ifstream in(lab.stateDir() + "/camsim.pid");
    std::string pid;
    in >> pid;
    return pid;
}

unsigned countResends(const vexo::lab::Lab& lab) {
    unsigned n = 0;
    for (const std::string& line : lab.commandLog("cam1"))
        n += line.find("\"cmd\":\"PACKETRESEND\"") != std::string::npos;
    return n;
}

Run runReceiver(const vexo::lab::Lab& lab, const std::string& receiver, const Step& s, const Options& o) {
    Run r;
    r.seconds = o.seconds;
    r.idleRate = o.idleRate;
    const unsigned resends0 = countResends(lab);
    const std::string size = std::to_string(s.packetSize), width = std::to_string(kWidth),
                      height = std::to_string(s.height), seconds = std::to_string(o.seconds),
                      buffers = std::to_string(o.buffers), pid = camsimPid(lab);
    std::vector<std::string> argv;
    if (receiver.rfind("library", 0) == 0 || receiver.rfind("before=", 0) == 0) {
        const bool before = receiver.rfind("before=", 0) == 0;
        const std::string program = before ? receiver.substr(7) : vexo::lab::binary("bench_stream_receiver");
        argv = {program, "10.77.1.20", "10.77.1.1", size, width, height, seconds, buffers, pid};
        // library@coalesce=0@gather=200: the library's receiver with that tuning; library@ring=0 without the
        // packet ring (its socket path).
        std::stringstream tuning(before ? "" : receiver);
        std::string part;
        std::getline(tuning, part, '@');
        while (std::getline(tuning, part, '@')) {
            const size_t eq = part.find('=');
            argv.push_back("--" + part.substr(0, eq));
            argv.push_back(part.substr(eq + 1));
        }
    } else {
        argv = {"chrt", "-f", std::to_string(kPriority), "/usr/bin/python3", VEXO_ARAVIS_RECEIVER, "10.77.1.20",
                size, width, height, seconds, buffers, pid, receiver == "aravis-ring" ? "ring" : "socket"};
    }
    if (o.pin) argv.insert(argv.begin(), {"taskset", "-c", "1"});
    const auto result = lab.run(argv, "", std::chrono::seconds(static_cast<int>(o.seconds) + 60));
    r.figures = parseFigures(result.out);
    if (result.exitCode != 0 || r.figures.count("frames") == 0) {
        std::fprintf(stderr, "%s: exit %d: %s%s\n", receiver.c_str(), result.exitCode, result.out.c_str(),
                     result.err.c_str());
        return r;
    }
    r.ran = true;
    r.resends = countResends(lab) - resends0;
    r.frames = static_cast<unsigned>(number(r.figures, "frames"));
    const unsigned first = static_cast<unsigned>(number(r.figures, "first")),
                   last = static_cast<unsigned>(number(r.figures, "last"));
    r.sent = r.frames ? (last - first + 65535) % 65535 + 1 : 0;  // block ids skip 0
    r.failed = static_cast<unsigned>(number(r.figures, "failed"));
    if (r.sent > r.frames + r.failed) r.failed = r.sent - r.frames;  // frames never seen at all
    // Packets the receiver really got: its own count where it keeps one, else those of its complete frames.
    r.packets = number(r.figures, "datagrams");
    if (r.packets <= 0) r.packets = number(r.figures, "received");
    if (r.packets <= 0) r.packets = number(r.figures, "packets");
    const double window = o.seconds;
    r.machine = std::max(0.0, number(r.figures, "machine") - r.idleRate * window);
    r.process = number(r.figures, "cpu");
    r.camsim = number(r.figures, "camsim");
    r.receiving = number(r.figures, "rxcpu");
    if (r.receiving >= 0) r.receiving = std::max(0.0, r.receiving - o.rxIdleRate * window);
    const double wakeUps = number(r.figures, "wakeups");
    r.perWakeUp = wakeUps > 0 ? r.packets / wakeUps : 0;
    const double expected = o.seconds * 1000.0 / kFrameIntervalMs;
    r.sourceLimited = r.sent < expected * 0.9;
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The tail of a run's line: what the receiver itself counted.
std::string ownCounters(const Run& r, double packets) {
    auto figure = [&](const char* key) { return r.figures.count(key) ? r.figures.at(key) : std::string(); };
    auto whenCounted = [&](const char* key) {
        return number(r.figures, key, 0) > 0 ? " " + std::string(key) + "=" + figure(key) : std::string();
    };
    std::string text;
    if (r.figures.count("underruns")) text += "underruns=" + figure("underruns") + " ";
    if (r.figures.count("rcvbuf")) text += "rcvbuf=" + figure("rcvbuf");
    if (r.figures.count("ring")) text += " ring=" + figure("ring");
    if (r.receiving >= 0) text += " rxcpu_us=" + std::to_string(r.receiving / packets * 1e6);
    if (r.figures.count("path")) text += " path=" + figure("path");
    if (number(r.figures, "merged", 0) > 0) text += " per_merge=" + figure("per_merge");
    return text + whenCounted("oversized") + whenCounted("foreign");
}

// "median [min-max]"
std::string spread(const std::vector<double>& v, int decimals = 2) {
    if (v.empty()) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, median(v), decimals,
                  *std::min_element(v.begin(), v.end()), decimals, *std::max_element(v.begin(), v.end()));
    return text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// camsim on processor 0; the host's receive processing and the receiver (started under taskset) on processor 1,
// whose busy time the receivers report (VEXO_BENCH_RX_CPU). The receive processing: receive packet steering
// of eth0 to processor 1 and, with receive offload (whose merging runs in the adapter's poll), that poll in a
// thread of its own on processor 1 (threaded NAPI).
void pinToProcessors(const vexo::lab::Lab& lab, bool gro) {
    ::setenv("VEXO_BENCH_RX_CPU", "1", 1);
    if (std::system(("taskset -a -p -c 0 " + camsimPid(lab) + " >/dev/null").c_str()) != 0)
        std::fprintf(stderr, "pin: camsim stays unpinned\n");
    auto r = lab.run({"sh", "-c", "echo 2 > /sys/class/net/eth0/queues/rx-0/rps_cpus"});
    if (r.exitCode != 0) std::fprintf(stderr, "pin: receive packet steering: %s%s\n", r.out.c_str(), r.err.c_str());
    if (!gro) return;
    // The poll threads are named after the adapter, and every lab's host adapter is eth0: ours are the new ones.
    const std::string before = lab.stateDir() + "/napi.before", after = lab.stateDir() + "/napi.after";
    (void)std::system(("pgrep '^napi/eth0-' | sort > " + before).c_str());
    r = lab.run({"sh", "-c", "echo 1 > /sys/class/net/eth0/threaded"});
    if (r.exitCode != 0) std::fprintf(stderr, "pin: threaded poll: %s%s\n", r.out.c_str(), r.err.c_str());
    (void)std::system(("pgrep '^napi/eth0-' | sort > " + after).c_str());
    if (std::system(("comm -13 " + before + " " + after + " | xargs -r -n1 taskset -p -c 1 >/dev/null").c_str()) != 0)
        std::fprintf(stderr, "pin: the poll thread stays unpinned\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--seconds") o.seconds = std::atof(value.c_str());
        else if (key == "--repeats") o.repeats = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (key == "--buffers") o.buffers = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (key == "--receivers") o.receivers = split(value);
        else if (key == "--offload") o.offload = value == "1";
        else if (key == "--gro") o.gro = value == "1";
        else if (key == "--pin") o.pin = value == "1";
        else if (key == "--sizes" || key == "--rates") {
            std::vector<unsigned> numbers;
            for (const std::string& n : split(value)) numbers.push_back(static_cast<unsigned>(std::atoi(n.c_str())));
            (key == "--sizes" ? o.sizes : o.rates) = numbers;
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (!vexo::lab::Lab::available()) {
        std::fprintf(stderr, "bench_stream needs the lab (root, iproute2, camsim)\n");
        return 2;
    }
    std::printf("%u-ms frames of %u-pixel rows, %.0f s per run, %u repeats, %u buffers per receiver; camsim %s; "
                "receive offload at the host's adapter %s\n",
                kFrameIntervalMs, kWidth, o.seconds, o.repeats, o.buffers,
                o.offload ? "with segmentation offload" : "one datagram per packet", o.gro ? "on" : "off");
    std::printf("net.core.rmem_max %s bytes (the socket buffer limit both receivers ran under; the library may pass "
                "it as root), Aravis under chrt -f %d\n\n",
                readText("/proc/sys/net/core/rmem_max").c_str(), kPriority);
    std::printf("%-14s %6s %8s %3s | %8s %6s %5s | %-8s %7s %7s %7s | %6s %6s %5s %5s %6s | %s\n", "receiver",
                "packet", "asked/s", "run", "sent/s", "frames", "lost", "sched", "us/pkt", "machine", "camsim",
                "dg/wk", "kdrop", "udpdr", "miss", "resend", "own counters");
    std::map<std::string, std::vector<Run>> runs;  // by "size rate receiver"
    for (unsigned size : o.sizes) {
        std::vector<unsigned> rates = o.rates;
        if (rates.empty())
            rates = size == 1500 ? std::vector<unsigned>{20000, 40000, 81000, 120000}
                                 : std::vector<unsigned>{5000, 10000, 13800, 20000};
        vexo::lab::LabOptions labOptions;
        labOptions.mtu = 9000;  // every link carries jumbo frames, so 9000-byte packets are not cut
        const std::string config = "[camera]\nname = cam1\nip = 10.77.1.20\ngenicam = 1\nframe_interval_ms = " +
                                   std::to_string(kFrameIntervalMs) + "\nstream_offload = " +
                                   (o.offload ? "1" : "0") + "\n";
        vexo::lab::Lab lab(config, labOptions);
        if (o.gro) (void)lab.mergeAtHostAdapter();  // says on stderr what it could not set
        if (o.pin) pinToProcessors(lab, o.gro);
        // The machine's own busy rate with the lab up and nothing streaming, subtracted from every run.
        const double idle0 = streambench::machineBusySeconds();
        const double rxIdle0 = o.pin ? streambench::processorBusySeconds(1) : 0;
        platform::sleepMilliseconds(3000);
        o.idleRate = (streambench::machineBusySeconds() - idle0) / 3;
        if (o.pin) o.rxIdleRate = (streambench::processorBusySeconds(1) - rxIdle0) / 3;
        std::printf("idle baseline: %.3f busy seconds per second (receiving processor %.3f)\n", o.idleRate,
                    o.rxIdleRate);
        for (unsigned rate : rates) {
            const Step step = stepFor(size, rate);
            for (unsigned repeat = 0; repeat < o.repeats; ++repeat) {
                for (size_t k = 0; k < o.receivers.size(); ++k) {
                    const std::string& receiver = o.receivers[(k + repeat) % o.receivers.size()];
                    const Run r = runReceiver(lab, receiver, step, o);
                    const std::string name = receiver.rfind("before=", 0) == 0 ? "before" : receiver;
                    runs[std::to_string(size) + " " + std::to_string(rate) + " " + name].push_back(r);
                    const double packets = std::max(1.0, r.packets);
                    std::printf("%-14s %6u %8.0f %3u | %8.0f %6u %5u | %-8s %7.2f %7.2f %7.2f | %6.1f %6s %5s %5s %6u | "
                                "%s%s\n",
                                name.c_str(), size, step.packetsPerSecond(), repeat + 1,
                                r.sent * double(step.packetsPerFrame) / o.seconds, r.frames, r.failed,
                                r.figures.count("sched") ? r.figures.at("sched").c_str() : "-",
                                r.process / packets * 1e6, r.machine / packets * 1e6, r.camsim / packets * 1e6,
                                r.perWakeUp, r.figures.count("kernel_drops") ? r.figures.at("kernel_drops").c_str() : "-",
                                r.figures.count("udp_drops") ? r.figures.at("udp_drops").c_str() : "-",
                                r.figures.count("missing") ? r.figures.at("missing").c_str() : "-", r.resends,
                                r.sourceLimited ? "* " : "",
                                ownCounters(r, packets).c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("\nmedian [min-max] over the repeats; us per received packet: receiver process, whole machine "
                "(less idle), camsim, the receiving processor (--pin 1)\n");
    std::printf("%-14s %6s %8s | %-22s %-22s %-22s | %-22s | %-18s | %5s %s\n", "receiver", "packet", "asked/s",
                "process us/pkt", "machine us/pkt", "camsim us/pkt", "rx processor us/pkt", "datagrams/wake-up", "lost",
                "");
    std::map<std::string, std::map<unsigned, std::pair<double, bool>>> best;  // receiver, size: rate, source-limited
    for (const auto& [key, list] : runs) {
        std::istringstream in(key);
        unsigned size, rate;
        std::string receiver;
        in >> size >> rate >> receiver;
        std::vector<double> process, machine, camsim, receiving, perWakeUp, sentRate;
        unsigned lost = 0;
        bool allRan = true, limited = false;
        for (const Run& r : list) {
            allRan = allRan && r.ran;
            if (!r.ran) continue;
            const double packets = std::max(1.0, r.packets);
            process.push_back(r.process / packets * 1e6);
            machine.push_back(r.machine / packets * 1e6);
            camsim.push_back(r.camsim / packets * 1e6);
            if (r.receiving >= 0) receiving.push_back(r.receiving / packets * 1e6);
            perWakeUp.push_back(r.perWakeUp);
            sentRate.push_back(r.sent * double(stepFor(size, rate).packetsPerFrame) / o.seconds);
            lost += r.failed;
            limited = limited || r.sourceLimited;
        }
        std::printf("%-14s %6u %8u | %-22s %-22s %-22s | %-22s | %-18s | %5u %s\n", receiver.c_str(), size, rate,
                    spread(process).c_str(), spread(machine).c_str(), spread(camsim).c_str(),
                    spread(receiving).c_str(), spread(perWakeUp, 1).c_str(), lost, limited ? "*" : "");
        if (allRan && lost == 0 && !sentRate.empty() && median(sentRate) > best[receiver][size].first)
            best[receiver][size] = {median(sentRate), limited};
    }
    std::printf("\nhighest rate without a lost frame in any repeat (packets/s the camera kept):\n");
    for (const auto& [receiver, sizes] : best)
        for (const auto& [size, b] : sizes)
            std::printf("  %-14s %5u bytes: %8.0f/s%s\n", receiver.c_str(), size, b.first,
                        b.second ? "  (* camsim was the limit)" : "");
    std::printf("* the camera kept less than 90 %% of the rate asked for: the source, not the receiver, was the limit\n");
    return 0;
}
