// Giving a camera outside its adapter's subnet a free address inside it: the subnet test, the search
// for an address that nobody answers at, and the FORCEIP that puts the camera there.
#pragma once

#include <cstdint>
#include <functional>

class Camera;

// True when the camera's address lies in the subnet of the adapter it was discovered on.
bool isInAdapterSubnet(Camera* camera);

// Probes up to 32 random addresses of the adapter's subnet, forces the camera onto the first one
// that does not answer an echo and confirms it there with up to three more echoes. True when the
// camera answers at its new address. Throws the echo probe's int codes (device/Ping.h).
bool forceFreeAddress(Camera* camera);
// The same with another random source (0 to 2^31 - 1).
bool forceFreeAddress(Camera* camera, const std::function<uint32_t()>& random);

// What the search needs from outside, so that it can be followed without a network.
struct FreeAddressSearch {
    // True when the address (host byte order) answered an echo within the time-out.
    std::function<bool(uint32_t address, uint32_t timeoutMilliseconds)> echo;
    // FORCEIP of the camera: 0 when acknowledged.
    std::function<int(uint32_t address, uint32_t mask, uint32_t gateway)> force;
    // A pseudo-random value from 0 to 2^31 - 1.
    std::function<uint32_t()> random;
    std::function<void(uint32_t milliseconds)> sleep;
};

inline constexpr int kFreeAddressAttempts = 32;
inline constexpr uint32_t kEchoTimeoutMilliseconds = 2000;
inline constexpr uint32_t kSettleAfterForceMilliseconds = 400;
// The host probed the new address a moment ago and found nobody there; its neighbour entry for it may
// fail just as the camera takes it, and the next echo is lost. A few confirming echoes, each with a
// shorter wait, ride that out: the first answered one confirms.
inline constexpr int kConfirmingEchoes = 3;
inline constexpr uint32_t kConfirmingEchoTimeoutMilliseconds = 1000;

// The candidate that the random value R picks: network address + 1 + (R mod span), span being the
// number of host addresses less two (the subnet's last two addresses are never chosen).
uint32_t candidateAddress(uint32_t adapterIP, uint32_t adapterMask, uint32_t random);

// The search itself (host byte order throughout).
bool searchFreeAddress(uint32_t adapterIP, uint32_t adapterMask, const FreeAddressSearch& steps);

// The program's random source: uniform over 0 .. 2^31 - 1, seeded from the system.
uint32_t randomCandidateDraw();
