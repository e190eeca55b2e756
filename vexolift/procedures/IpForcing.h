// Giving a camera outside its adapter's subnet a free address inside it: the subnet test, the search
// for an address that nobody answers at, and the FORCEIP that puts the camera there.
#pragma once

#include <cstdint>

class Camera;
class Surroundings;

// True when the camera's address lies in the subnet of the adapter it was discovered on.
bool isInAdapterSubnet(Camera* camera);

// Probes up to 32 addresses of the adapter's subnet drawn at random, forces the camera onto the first one
// that does not answer an echo and confirms it there with up to three more echoes. True when the camera
// answers at its new address. Throws the echo probe's int codes (device/Ping.h) when the system has no
// echo facility, before any echo is sent.
bool forceFreeAddress(Surroundings& around, Camera* camera);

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

// The program's random source: uniform over 0 .. 2^31 - 1, seeded from the system.
uint32_t randomCandidateDraw();
