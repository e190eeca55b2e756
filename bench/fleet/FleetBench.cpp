// Times "-m" side by side with the real program against emulated cameras on the lab network, beside the time of
// one camera alone:
//
//   four cameras of case B (a ".bin" image and the descriptor file, two reboots) side by side, against one such
//   camera alone (goal: at most 1.3 times) and against the four one at a time;
//   two cameras of case C (".srec" and ".pof" images that erase the identity, the descriptor file, three reboots
//   and a restore) beside two of case B, against one case C camera alone (goal: at most 1.6 times);
//   the program's processor time per camera side by side against one at a time (goal: no higher).
//
// The cameras' reboot and programming times are those of the lab tests (1 s, 0.3 s): most of an upgrade is the
// program's own waits, which are the same in every run.
//
//   bench_fleet [RUNS]   (default 1; needs root for the lab's namespaces)
#include "Lab.h"
#include "SrecordFile.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) % 251);  // never 0xFF
    return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Processor time of the children that ended so far (the program, reaped by the lab's runner).
double childrenProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string camera(const std::string& name, int n, const std::string& firmwareName) {
    const std::string digit = std::to_string(n);
    std::string text = "[camera]\nname = " + name + "\nmac = 00:30:53:00:00:0" + digit + "\nip = 10.77.1.2" + digit +
                       "\nmask = 255.255.255.0\nmodel = VX-1000\nreboot_ms = 1000\nprogramming_ms = 300\nserial = 2100" +
                       digit + "\nfirmware_name = " + firmwareName + "\ncalibration = 1,2,3,4\n";
    if (firmwareName == "VXC") text += "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\n";
    return text + "\n";
}

struct Timed {
    double wall = 0, processor = 0;
    bool ok = false;
};

// One "-m" run over a fresh lab of these cameras, in a working folder of its own.
Timed runFleet(const std::vector<std::string>& firmwareNames, const std::string& parallel) {
    std::string config;
    for (size_t i = 0; i < firmwareNames.size(); ++i) config += camera("cam" + std::to_string(i + 1), static_cast<int>(i + 1), firmwareNames[i]);
    vexo::lab::Lab lab(config);
    const std::string firmware = lab.stateDir() + "/firmware", work = lab.stateDir() + "/work";
    std::filesystem::create_directories(firmware);
    std::filesystem::create_directories(work);
    writeFile(firmware + "/VXB_3_1.bin", pattern(256 << 10, 3));
    writeFile(firmware + "/VXB_3_1.xml", Bytes{'<', 'b', '/', '>'});
    writeFile(firmware + "/VXC_2_0.srec", testfiles::srecordFile(256 << 10, 1));
    Bytes pof = pattern(64 << 10, 2);
    pof[16] = 0xFF;
    const uint32_t bits = static_cast<uint32_t>((pof.size() - 16) * 8);
    for (int i = 0; i < 4; ++i) pof[37 + i] = static_cast<uint8_t>(bits >> (8 * i));
    writeFile(firmware + "/VXC_2_0.pof", pof);
    writeFile(firmware + "/VXC_2_0.xml", Bytes{'<', 'c', '/', '>'});

    Timed timed;
    const double before = childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const vexo::lab::RunResult r = lab.run({"/usr/bin/env", "VEXOLIFT_PARALLEL=" + parallel, vexo::lab::binary("vexolift"),
                                            "-p" + firmware, "-mVX-1000"},
                                           "\n", std::chrono::minutes(10), work);
    timed.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.processor = childrenProcessorSeconds() - before;
    timed.ok = r.exitCode == 0;
    if (!timed.ok) std::fprintf(stderr, "bench_fleet: the run failed (%d)\n%s%s", r.exitCode, r.out.c_str(), r.err.c_str());
    return timed;
}

// The fastest of the runs: the machine's load only ever adds time.
Timed best(int runs, const std::vector<std::string>& firmwareNames, const std::string& parallel) {
    Timed fastest;
    for (int i = 0; i < runs; ++i) {
        const Timed t = runFleet(firmwareNames, parallel);
        if (!t.ok) return t;
        if (!fastest.ok || t.wall < fastest.wall) fastest = t;
    }
    return fastest;
}

void line(const char* what, const Timed& t, size_t cameras) {
    std::printf("  %-34s %8.2f s wall  %6.3f s processor (%6.3f s per camera)\n", what, t.wall, t.processor,
                t.processor / static_cast<double>(cameras));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    if (!vexo::lab::Lab::available()) {
        std::fprintf(stderr, "bench_fleet: the lab needs root, iproute2 and a built camsim\n");
        return 2;
    }
    const std::vector<std::string> oneB = {"VXB"}, fourB = {"VXB", "VXB", "VXB", "VXB"}, oneC = {"VXC"},
                                   mixed = {"VXC", "VXB", "VXC", "VXB"};
    const Timed b1 = best(runs, oneB, "1"), b4Alone = best(runs, fourB, "1"), b4 = best(runs, fourB, "4");
    const Timed c1 = best(runs, oneC, "1"), mixedAlone = best(runs, mixed, "1"), mixedTogether = best(runs, mixed, "4");
    if (!b1.ok || !b4Alone.ok || !b4.ok || !c1.ok || !mixedAlone.ok || !mixedTogether.ok) return 1;

    std::printf("\nfour cameras of case B (bin 256 KiB and descriptor, two reboots), best of %d\n", runs);
    line("one camera", b1, 1);
    line("four, one at a time", b4Alone, 4);
    line("four side by side", b4, 4);
    std::printf("  side by side / one camera          %.2f (goal at most 1.3)\n", b4.wall / b1.wall);
    std::printf("  processor per camera, side by side / one at a time  %.2f (goal at most 1)\n",
                (b4.processor / 4) / (b4Alone.processor / 4));

    std::printf("\ntwo cameras of case C (srec 256 KiB, pof 64 KiB, descriptor, three reboots, restore) beside two of case B\n");
    line("one case C camera", c1, 1);
    line("2 C + 2 B, one at a time", mixedAlone, 4);
    line("2 C + 2 B side by side", mixedTogether, 4);
    std::printf("  side by side / one case C camera   %.2f (goal at most 1.6)\n", mixedTogether.wall / c1.wall);
    std::printf("  processor per camera, side by side / one at a time  %.2f (goal at most 1)\n",
                mixedTogether.processor / mixedAlone.processor);
    return 0;
}
