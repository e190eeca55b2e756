// The number, switch and share texts of the configuration, the fault switches and the control channel.
#pragma once

#include <cstdint>
#include <string>

namespace camsim {

std::string trim(const std::string& s);
// Decimal or 0x hexadecimal, no sign.
bool parseNumber(const std::string& text, std::uint64_t& value);
bool parseU32(const std::string& text, std::uint32_t& out);
bool parseUnsigned(const std::string& text, unsigned& out);
// 1/true/yes/on or 0/false/no/off.
bool parseBool(const std::string& text, bool& out);
// A share from 0 to 1.
bool parseShare(const std::string& text, double& out);

}  // namespace camsim
