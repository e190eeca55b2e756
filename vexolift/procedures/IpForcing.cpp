// Giving a camera outside its adapter's subnet a free address inside it.
#include "procedures/IpForcing.h"

#include "device/CameraContainer.h"
#include "procedures/Surroundings.h"

#include <random>
#include <string>

namespace {

std::string dottedAddress(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

bool isInAdapterSubnet(Camera* camera) {
    const uint32_t mask = camera->getAdapterMask();
    return (camera->getCurrentIPAddress() & mask) == (camera->getAdapterIP() & mask);
}

uint32_t candidateAddress(uint32_t adapterIP, uint32_t adapterMask, uint32_t random) {
    // The span is taken as a signed number, as the cameras' tools always have: for the tiny
    // subnets /31 and /32 it goes negative and the remainder still stays small and non-negative.
    const int32_t span = static_cast<int32_t>(~adapterMask - 2u);
    const int32_t drawn = static_cast<int32_t>(random & 0x7FFFFFFFu);
    const int32_t r = span == 0 ? 0 : drawn % span;
    return (adapterIP & adapterMask) + 1u + static_cast<uint32_t>(r);
}

bool forceFreeAddress(Surroundings& around, Camera* camera) {
    const std::unique_ptr<EchoProbe> echo = around.openEchoProbe();
    const uint32_t adapterIP = camera->getAdapterIP();
    const uint32_t adapterMask = camera->getAdapterMask();
    HistoryEntry entry(around, camera, "force address");
    for (int attempt = 0; attempt < kFreeAddressAttempts; ++attempt) {
        const uint32_t candidate = candidateAddress(adapterIP, adapterMask, around.randomDraw());
        // Somebody answers there: the address is taken.
        if (echo->echo(candidate, kEchoTimeoutMilliseconds)) continue;
        // The camera did not take the address: another candidate would fare no better.
        const std::string to = "to " + dottedAddress(candidate);
        if (around.forceIP(camera, candidate, adapterMask, 0) != 0) {
            entry.finish(to + " refused");
            return false;
        }
        around.sleep(kSettleAfterForceMilliseconds);
        for (int confirming = 0; confirming < kConfirmingEchoes; ++confirming) {
            if (echo->echo(candidate, kConfirmingEchoTimeoutMilliseconds)) {
                entry.finish(to + " done");
                return true;
            }
        }
        entry.finish(to + " not answering");
        return false;
    }
    return false;
}

uint32_t randomCandidateDraw() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<uint32_t>(generator()) & 0x7FFFFFFFu;
}
