// Times discovery passes over the adapters of the current network namespace, which should hold
// no camera: each usable adapter costs the 50 ms quiet window and little more.
#include "device/CameraContainer.h"
#include "device/Macinfo.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::atoi(argv[1]) : 20;
    if (passes < 1) passes = 1;
    MACInfo adapters;
    int usable = 0;
    for (int i = 0; i < adapters.entries.size(); ++i) {
        const MACEntry* entry = adapters.entries.at(i);
        if (!(entry->ipAddress == "0.0.0.0") && !(entry->ipAddress == "127.0.0.1")) ++usable;
    }
    CameraContainer container;
    std::vector<double> millis;
    for (int i = 0; i < passes; ++i) {
        int64_t start = platform::monotonicMicroseconds();
        container.discover();
        millis.push_back(static_cast<double>(platform::monotonicMicroseconds() - start) / 1000.0);
    }
    std::sort(millis.begin(), millis.end());
    double median = millis[millis.size() / 2];
    double floor = 50.0 * usable;
    std::printf("discovery pass: %d usable adapter(s), %d passes, min %.2f ms, median %.2f ms, max %.2f ms\n", usable,
                passes, millis.front(), median, millis.back());
    if (usable > 0)
        std::printf("quiet-window floor %.1f ms, median/floor %.3f (per adapter %.2f ms)\n", floor, median / floor,
                    median / usable);
    return 0;
}
