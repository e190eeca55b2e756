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
#include "support/ByteOrder.h"
#include "flash/FlashProtocol.h"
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
#include <vector>

namespace {

constexpr uint32_t kCameraAddress = 10u << 24 | 77u << 16 | 1u << 8 | 20u;  // 10.77.1.20
constexpr double kPauseSeconds = 0.010;
constexpr uint32_t kExchangeWaitMicroseconds = 200000;
constexpr size_t kPofMarkerOffset = 16;

enum class Variant { Srec, Pof, Bin };

const char* variantName(Variant v) { return v == Variant::Srec ? "srec" : v == Variant::Pof ? "pof" : "bin"; }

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

struct BareRun {
    double seconds = 0;
    int exchanges = 0;  // including the completion polls
    int resent = 0;     // tries that got no reply in time
    bool ok = false;
};

// The bare client: begin, data, end and polls on one socket, each request sent once its reply
// arrived, without pauses.
BareRun bareUpload(Variant variant, const std::vector<uint8_t>& image) {
    BareRun run;
    platform::UdpSocket socket = platform::UdpSocket::open();
    const bool bin = variant == Variant::Bin;
    const uint16_t devicePort = bin ? flash::kBinDevicePort
                                : variant == Variant::Srec ? flash::kSrecDevicePort
                                                           : flash::kPofDevicePort;
    // A blocking receive with a time-out costs one system call per reply.
    if (!socket.setReceiveTimeout(kExchangeWaitMicroseconds / 1000)) return run;
    if (!bin && !socket.bind(0, variant == Variant::Srec ? flash::kSrecReplyPort : flash::kPofReplyPort)) return run;
    const platform::Endpoint camera{kCameraAddress, devicePort};
    std::vector<uint8_t> buffer(600);
    uint32_t sequence = 0;

    // The reply's status (bin), 0 for any reply (srec, pof); nothing after three silent tries.
    auto exchange = [&](uint32_t command, std::span<const uint8_t> payload) -> std::optional<int32_t> {
        const std::vector<uint8_t> request = flash::encodeRequest(command, bin ? ++sequence : 0, payload);
        ++run.exchanges;
        for (int attempt = 0; attempt < 3; ++attempt) {
            socket.sendTo(request, camera);
            const platform::Received got = socket.receiveFrom(buffer);
            if (got.status == platform::ReceiveStatus::Timeout) ++run.resent;
            if (got.status != platform::ReceiveStatus::Ok || got.length == 0) continue;
            if (!bin) return 0;
            if (auto status = flash::decodeReplyStatus(std::span<const uint8_t>(buffer.data(), got.length)))
                return *status;
        }
        return std::nullopt;
    };

    const int64_t start = platform::monotonicMicroseconds();
    auto accepted = [](std::optional<int32_t> r) { return r && *r >= 0; };
    if (!accepted(exchange(flash::kCommandBegin, flash::encodeBeginPayload(static_cast<uint32_t>(image.size())))))
        return run;
    for (size_t offset = 0; offset < image.size(); offset += flash::kChunkLength) {
        const size_t length = std::min(flash::kChunkLength, image.size() - offset);
        const auto data = flash::encodeDataPayload(static_cast<uint32_t>(offset),
                                                   std::span<const uint8_t>(image).subspan(offset, length));
        if (!accepted(exchange(flash::kCommandData, data))) return run;
    }
    if (!accepted(exchange(flash::kCommandEnd, {}))) return run;
    for (int poll = 0; poll < 100; ++poll) {
        const std::optional<int32_t> r = exchange(flash::kCommandEnd, {});
        if (r && (!bin || *r == flash::kStatusComplete)) {
            run.ok = true;
            break;
        }
    }
    run.seconds = static_cast<double>(platform::monotonicMicroseconds() - start) / 1e6;
    return run;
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
    vexo::lab::Lab lab("[camera]\nname = cam\nip = 10.77.1.20\nprogramming_ms = 0\n");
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
                const uint32_t address = byteorder::toNetworkOrder(kCameraAddress);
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
                    const BareRun b = bareUpload(variant, sent);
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
    return failures ? 1 : 0;
}
