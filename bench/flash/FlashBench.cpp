// Times the program's image uploads (programSrec, programPof, programBin) into an emulated camera on
// the lab network and sets each beside the protocol's floor:
//
//   floor = the same exchanges made by a bare client (one socket kept open, no pauses, nothing but
//           send and wait for the reply), timed on the same network against the same camera
//         + the 10 ms pause that the srec and pof loaders make after every exchange
//         + the camera's programming time.
//
// The camera is configured with no programming time, so that its answer to the first completion
// poll does not depend on where the poll's 1 s wait happens to fall. The ratio measured / floor is
// then what the program adds: sockets opened per exchange, late wake-ups, its own bookkeeping.
//
//   bench_flash [--runs=N] [srec|pof|bin ...] [MiB ...]
//   (default: 1 run of every kind with 1 and 4 MiB; needs root for the lab's namespaces)
#include "platform/ByteOrder.h"
#include "flash/FlashProtocol.h"
#include "BareClient.h"
#include "Lab.h"
#include "flash/Programmer.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr uint32_t kCameraAddress = 10u << 24 | 77u << 16 | 1u << 8 | 20u;  // 10.77.1.20
constexpr size_t kPofMarkerOffset = 16;

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + 5) % 251);  // never 0xFF
    return bytes;
}

// A ".pof" file whose computed image is the first `imageLength` bytes, with a tail that is not sent.
std::vector<uint8_t> pofFile(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> file = image;
    file[kPofMarkerOffset] = 0xFF;
    byteorder::storeLE32(file, kPofMarkerOffset + 21, static_cast<uint32_t>((image.size() - kPofMarkerOffset) * 8));
    file.resize(file.size() + 100, 0x55);
    return file;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Processor time of this process so far (user and system), in seconds.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


// The completion poll against a camera that answers "still programming" at once for 3 s: how many
// polls the program sends, and how much processor time it uses while it waits.
int pacedPollRow(const vexo::lab::Lab& lab, const std::string& dir, const FlashLoaderSettings& settings) {
    const double programmingSeconds = 3.0;
    const std::string path = dir + "/paced.bin";
    writeFile(path, pattern(3000));
    const size_t logStart = lab.commandLog("slow").size();
    int result = -99;
    double wall = 0, cpu = 0;
    lab.inHostNamespace([&] {
        const double cpuBefore = processorSeconds();
        const int64_t start = platform::monotonicMicroseconds();
        result = programBin(kCameraAddress + 1, path, settings);
        wall = static_cast<double>(platform::monotonicMicroseconds() - start) / 1e6;
        cpu = processorSeconds() - cpuBefore;
    });
    size_t polls = 0;
    for (const std::string& line : lab.commandLog("slow", logStart))
        if (line.find("\"channel\":\"flash-bin\"") != std::string::npos && line.find("\"cmd\":\"end\"") != std::string::npos)
            ++polls;
    polls = polls > 0 ? polls - 1 : 0;  // the first is the end command itself
    const double allowed = programmingSeconds / (static_cast<double>(kCompletionPollPaceMicroseconds) / 1e6) + 3;
    std::printf("\npaced completion poll, bin, camera programming %.1f s and answering every poll at once:\n"
                "  upload %.3f s, %zu polls (at most %.0f: programming time / %lld ms pace + 3), "
                "processor %.3f s = %.2f %% of the wall time (goal under 5 %%)\n",
                programmingSeconds, wall, polls, allowed, static_cast<long long>(kCompletionPollPaceMicroseconds / 1000),
                cpu, 100.0 * cpu / wall);
    if (result != 0) {
        std::fprintf(stderr, "paced poll: program result %d\n", result);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizesMiB;
    int runs = 1;
    std::vector<Variant> variants;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        else if (arg == "srec" || arg == "pof" || arg == "bin")
            variants.push_back(arg == "srec" ? Variant::Srec : arg == "pof" ? Variant::Pof : Variant::Bin);
        else {
            // The camera takes images of at most 16 MiB; a ".pof" file needs room for its marker.
            char* end = nullptr;
            const unsigned long mib = std::strtoul(argv[i], &end, 10);
            if (end == argv[i] || *end != '\0' || mib < 1 || mib > 16) {
                std::fprintf(stderr, "bench_flash: '%s' is no size in MiB from 1 to 16\n"
                                     "usage: bench_flash [--runs=N] [srec|pof|bin ...] [MiB ...]\n",
                             argv[i]);
                return 2;
            }
            sizesMiB.push_back(static_cast<size_t>(mib));
        }
    }
    if (sizesMiB.empty()) sizesMiB = {1, 4};
    if (variants.empty()) variants = {Variant::Srec, Variant::Pof, Variant::Bin};

    if (!vexo::lab::Lab::available()) {
        std::fprintf(stderr, "bench_flash: the lab needs root, iproute2 and a built camsim\n");
        return 2;
    }
    // cam programs at once; slow programs for 3 s and answers every bin poll at once meanwhile.
    vexo::lab::Lab lab("[camera]\nname = cam\nip = 10.77.1.20\nprogramming_ms = 0\n\n"
                       "[camera]\nname = slow\nmac = 00:30:53:00:00:02\nip = 10.77.1.21\nprogramming_ms = 3000\n");
    const std::string dir = lab.stateDir() + "/bench";
    std::filesystem::create_directories(dir);

    FlashLoaderSettings settings;
    settings.clock = platform::monotonicMicroseconds;  // and no progress line

    // What a 10 ms pause really takes here: a machine that wakes sleepers late now and then lifts
    // every srec and pof time above its floor, whatever the program does.
    {
        std::vector<int64_t> pauses;
        for (int i = 0; i < 200; ++i) {
            const int64_t start = platform::monotonicMicroseconds();
            platform::sleepMilliseconds(10);
            pauses.push_back(platform::monotonicMicroseconds() - start);
        }
        std::sort(pauses.begin(), pauses.end());
        int64_t sum = 0;
        for (int64_t p : pauses) sum += p;
        std::printf("a 10 ms pause on this machine: median %.3f ms, mean %.3f ms, slowest %.3f ms\n\n",
                    static_cast<double>(pauses[pauses.size() / 2]) / 1000,
                    static_cast<double>(sum) / static_cast<double>(pauses.size()) / 1000,
                    static_cast<double>(pauses.back()) / 1000);
    }

    std::printf("%-5s %5s %10s %10s %12s %10s %10s %7s\n", "kind", "MiB", "exchanges", "bare s", "pauses s",
                "floor s", "program s", "ratio");
    int failures = 0;
    for (size_t mib : sizesMiB) {
        const std::vector<uint8_t> image = pattern(mib << 20);
        for (Variant variant : variants) {
            const std::string path = dir + "/image." + variantName(variant);
            const std::vector<uint8_t> file = variant == Variant::Pof ? pofFile(image) : image;
            writeFile(path, file);
            // What the camera must end up holding: for ".pof" the file up to its computed length.
            const std::vector<uint8_t> sent(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image.size()));

            // Each run alternates which of the two goes first, so that neither profits alone from
            // a warm camera; the best run of each counts.
            int result = 0;
            double programSeconds = 1e30;
            BareRun bare;
            bare.ok = true;
            bare.seconds = 1e30;
            lab.inHostNamespace([&] {
                const uint32_t address = kCameraAddress;
                auto programOnce = [&] {
                    const int64_t start = platform::monotonicMicroseconds();
                    const int r = variant == Variant::Srec ? programSrec(address, path, settings)
                                  : variant == Variant::Pof ? programPof(address, path, settings)
                                                            : programBin(address, path, settings);
                    if (r != 0) result = r;
                    programSeconds = std::min(programSeconds,
                                              static_cast<double>(platform::monotonicMicroseconds() - start) / 1e6);
                };
                auto bareOnce = [&] {
                    const BareRun b = bareUpload(variant, kCameraAddress, sent);
                    if (!b.ok) bare.ok = false;
                    bare.exchanges = b.exchanges;
                    bare.resent += b.resent;
                    bare.seconds = std::min(bare.seconds, b.seconds);
                };
                for (int run = 0; run < runs; ++run) {
                    if (run % 2 == 0) {
                        programOnce();
                        bareOnce();
                    } else {
                        bareOnce();
                        programOnce();
                    }
                }
            });
            const bool stored = lab.flashImage("cam", variantName(variant)) == sent;
            if (result != 0 || !bare.ok || !stored) {
                std::fprintf(stderr, "%s %zu MiB: program result %d, bare client %s, camera %s the image\n",
                             variantName(variant), mib, result, bare.ok ? "done" : "failed",
                             stored ? "holds" : "does not hold");
                ++failures;
                continue;
            }
            const double pauses = variant == Variant::Bin ? 0.0 : bare.exchanges * kPauseSeconds;
            const double floor = bare.seconds + pauses;  // + programming time, 0 here
            std::printf("%-5s %5zu %10d %10.3f %12.3f %10.3f %10.3f %7.3f%s\n", variantName(variant), mib,
                        bare.exchanges, bare.seconds, pauses, floor, programSeconds, programSeconds / floor,
                        bare.resent ? "  (bare client resent)" : "");
            std::fflush(stdout);
        }
    }
    failures += pacedPollRow(lab, dir, settings);
    return failures ? 1 : 0;
}
