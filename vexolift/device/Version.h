// The program's version record: major, minor, third number, build.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::array<uint8_t, 4> kProgramVersion{1, 4, 19, 43};
