// Times a full upgrade of the kind that erases the camera's identity (an srec and a pof image and the
// descriptor file, three reboots and a calibration restore) into an emulated camera on the lab network,
// beside its floor:
//
//   floor = the flash floors of both images (a bare client's exchanges plus the loaders' 10 ms pauses,
//           measured in the same run against the same camera)
//         + the waits the procedure is made of: per reboot the 300 ms the camera goes on answering after
//           the command, three silent probes 100 ms apart that show it gone, 1 s after the discovery pass
//           that still finds it off, 1 s after the pass that finds it and 1 s before its address is forced
//           back; 3 s after the restore; 4 s after the descriptor file; 5 s before the last reboot
//         + one discovery pass per search (the placeholder check and two per reboot), measured
//         + the camera's reboot and programming times (1 s reboots that pass inside the waits, and
//           no programming time, so that the 1 s completion polls do not blur the figure).
//
// It also reports the program's processor time beside the wall time: most of an upgrade is waiting.
//
//   bench_upgrade [SREC_KIB [POF_KIB]]   (default 1024 and 256; needs root for the lab's namespaces)
#include "BareClient.h"
#include "Lab.h"
#include "SrecordFile.h"
#include "device/CameraContainer.h"
#include "procedures/FullUpgrade.h"
#include "procedures/NetworkSurroundings.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr uint32_t kCameraAddress = 10u << 24 | 77u << 16 | 1u << 8 | 20u;  // 10.77.1.20
constexpr double kWaitsSeconds = 3 * (0.3 + 0.3 + 3.0) + 3.0 + 4.0 + 5.0;
constexpr int kSearches = 7;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) % 251);  // never 0xFF
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds(int64_t fromMicroseconds) {
    return static_cast<double>(platform::monotonicMicroseconds() - fromMicroseconds) / 1e6;
}

size_t kibArgument(int argc, char** argv, int index, size_t fallback) {
    if (argc <= index) return fallback;
    char* end = nullptr;
    const unsigned long kib = std::strtoul(argv[index], &end, 10);
    if (end == argv[index] || *end != '\0' || kib < 1 || kib > 16384) {
        std::fprintf(stderr, "bench_upgrade: '%s' is no size in KiB from 1 to 16384\nusage: bench_upgrade [SREC_KIB [POF_KIB]]\n",
                     argv[index]);
        std::exit(2);
    }
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t srecKiB = kibArgument(argc, argv, 1, 1024);
    const size_t pofKiB = kibArgument(argc, argv, 2, 256);
    if (!vexo::lab::Lab::available()) {
        std::fprintf(stderr, "bench_upgrade: the lab needs root, iproute2 and a built camsim\n");
        return 2;
    }
    vexo::lab::Lab lab(
        "[camera]\nname = cam\nmac = 00:30:53:00:00:01\nip = 10.77.1.20\nmodel = VX-1000\nserial = 7\n"
        "reboot_ms = 1000\nreboot_linger_ms = 300\nprogramming_ms = 0\ncalibration = 1,2,3,4\n"
        "flash.pof.erase_device_info = 1\nflash.pof.erase_calibration = 1\n");
    const std::string firmware = lab.stateDir() + "/firmware", work = lab.stateDir() + "/work";
    std::filesystem::create_directories(firmware);
    std::filesystem::create_directories(work);
    // The program sends only whole files: a real S-record file and a whole descriptor document.
    const std::vector<uint8_t> srec = testfiles::srecordFile(srecKiB << 10, 1);
    std::vector<uint8_t> pof = pattern(pofKiB << 10, 2);
    pof[16] = 0xFF;
    const uint32_t bits = static_cast<uint32_t>((pof.size() - 16) * 8);
    for (int i = 0; i < 4; ++i) pof[37 + i] = static_cast<uint8_t>(bits >> (8 * i));
    writeFile(firmware + "/VX1000_9_0.srec", srec);
    writeFile(firmware + "/VX1000_9_0.pof", pof);
    const std::string xml = "<a>" + std::string(3000 - 7, 'x') + "</a>";
    writeFile(firmware + "/VX1000_9_0.xml", std::vector<uint8_t>(xml.begin(), xml.end()));

    double wall = 0, cpu = 0, discovery = 0;
    bool succeeded = false;
    BareRun bareSrec, barePof;
    lab.inHostNamespace([&] {
        CameraContainer container;
        NetworkSurroundings around(container, "VexowireWinsock.dll");
        std::vector<double> passes;
        for (int i = 0; i < 5; ++i) {
            const int64_t start = platform::monotonicMicroseconds();
            container.discover();
            passes.push_back(seconds(start));
        }
        std::sort(passes.begin(), passes.end());
        discovery = passes[passes.size() / 2];
        if (container.cameras.size() != 1) return;

        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(work);
        const double cpuBefore = processorSeconds();
        const int64_t start = platform::monotonicMicroseconds();
        // The upgrade prints as it would for a user; the figures follow below.
        succeeded = fullUpgrade(around, container.cameras.at(0), firmware.c_str()).succeeded;
        wall = seconds(start);
        cpu = processorSeconds() - cpuBefore;
        std::filesystem::current_path(before);

        // The floors of the two images, against the same camera, now that the upgrade is over.
        bareSrec = bareUpload(Variant::Srec, kCameraAddress, srec);
        barePof = bareUpload(Variant::Pof, kCameraAddress, std::vector<uint8_t>(pof.begin(), pof.end()));
    });
    if (!succeeded || !bareSrec.ok || !barePof.ok) {
        std::fprintf(stderr, "bench_upgrade: upgrade %s, bare srec %s, bare pof %s\n", succeeded ? "done" : "failed",
                     bareSrec.ok ? "done" : "failed", barePof.ok ? "done" : "failed");
        return 1;
    }
    const double srecFloor = bareSrec.seconds + bareSrec.exchanges * kPauseSeconds;
    const double pofFloor = barePof.seconds + barePof.exchanges * kPauseSeconds;
    const double floor = srecFloor + pofFloor + kWaitsSeconds + kSearches * discovery;
    std::printf("\nfull upgrade (srec %zu KiB, pof %zu KiB, descriptor, three reboots, restore)\n", srecKiB, pofKiB);
    std::printf("  srec floor %8.3f s  (%d exchanges: bare %.3f s + pauses)\n", srecFloor, bareSrec.exchanges,
                bareSrec.seconds);
    std::printf("  pof floor  %8.3f s  (%d exchanges: bare %.3f s + pauses)\n", pofFloor, barePof.exchanges,
                barePof.seconds);
    std::printf("  waits      %8.3f s\n", kWaitsSeconds);
    std::printf("  searches   %8.3f s  (%d discovery passes of %.3f s)\n", kSearches * discovery, kSearches, discovery);
    std::printf("  floor      %8.3f s\n", floor);
    std::printf("  program    %8.3f s   ratio %.3f (goal at most 1.05)\n", wall, wall / floor);
    std::printf("  processor  %8.3f s   %.2f %% of one core over the wall time (goal under 5 %%)\n", cpu,
                100.0 * cpu / wall);
    return 0;
}
