// "-m" side by side: the cameras of the fleet upgraded at the same time, each in surroundings and a thread of
// its own, taking turns where only one may act; each camera's console texts held and printed as one block.
#pragma once

#include "procedures/FleetUpgrade.h"
#include "procedures/Surroundings.h"
#include "support/OutputBlocks.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// The most cameras upgraded at once.
inline constexpr size_t kMostSideBySide = 16;
// The environment variable that sets another limit.
inline constexpr const char* kSideBySideVariable = "VEXOLIFT_PARALLEL";

// How many cameras at once: the variable's value (a number from 1 on, at most kMostSideBySide) when it is
// set to one, otherwise every camera of the fleet up to kMostSideBySide; never less than 1. complaint is
// set when the variable holds something else.
size_t sideBySideLimit(const std::optional<std::string>& setting, size_t cameras, std::string& complaint);

// What became of one camera of the fleet.
enum class Fate { NotFound, Upgraded, Failed, Refused };
struct MemberResult {
    Fate fate = Fate::NotFound;
    // " (restored as MAC "SERIAL")" when its interrupted upgrade was finished from its record.
    std::string restored;
    // What left its upgrade (the transport library missing): the fleet ends with it, as "-m" does.
    std::exception_ptr error;
};

// Finds the camera the member stands for in the surroundings' list (a fresh discovery when the list does not
// have it), prints its header line and upgrades it. nthErased: for a camera that lost its identity, which of
// those of its model it is taken to be.
MemberResult upgradeMember(Surroundings& around, const FleetMember& member, int nthErased, const String::String& firmwarePath);

// Upgrades the members (indexes into seen, in the order a one-at-a-time run takes them), at most limit at once,
// through the given ways. Each camera's texts go to its block of `blocks` (block k for members[k]). The results
// in the order of members.
std::vector<MemberResult> upgradeSideBySide(const std::vector<FleetMember>& seen, const std::vector<size_t>& members,
                                            const String::String& firmwarePath, size_t limit, const SideBySide& ways,
                                            OutputBlocks& blocks);
