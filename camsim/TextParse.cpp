// The number, switch and share texts of the configuration, the fault switches and the control channel.
#include "TextParse.h"

namespace camsim {

// Returns an empty string when the text is only spaces, tabs and line ends; otherwise cuts those
// characters from both ends, so "  0x1F\r\n" becomes "0x1F".
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool parseNumber(const std::string& text, std::uint64_t& value) {
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        int base = 10;
        std::string t = text;
        // The prefix is dropped only when a digit position follows it, so a lone "0x" stays in
        // base 10, where stoull reads only the "0" and the length check below rejects it.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, t = t.substr(2);
        // stoull would accept a leading minus and wrap the value, so any sign is refused here.
        if (t.empty() || t[0] == '-' || t[0] == '+') return false;
        value = std::stoull(t, &used, base);
        // Text after the digits makes the whole text invalid: "12ab" uses 2 of 4 characters.
        return used == t.size();
    } catch (...) {
        // Catches stoull's errors for text with no digits and for values beyond 64 bits.
        return false;
    }
}

bool parseU32(const std::string& v, std::uint32_t& out) {
    std::uint64_t x;
    if (!parseNumber(v, x) || x > 0xFFFFFFFFu) return false;
    out = static_cast<std::uint32_t>(x);
    return true;
}

bool parseUnsigned(const std::string& v, unsigned& out) {
    std::uint32_t x;
    if (!parseU32(v, x)) return false;
    out = x;
    return true;
}

bool parseBool(const std::string& v, bool& out) {
    // The comparison is exact and case-sensitive: "True" or " on" is rejected and out is left
    // unchanged.
    if (v == "1" || v == "true" || v == "yes" || v == "on") return out = true, true;
    if (v == "0" || v == "false" || v == "no" || v == "off") return out = false, true;
    return false;
}

bool parseShare(const std::string& v, double& out) {
    try {
        std::size_t used = 0;
        double d = std::stod(v, &used);
        // Trailing characters are refused, and the negated range test also rejects NaN, which
        // fails both comparisons.
        if (used != v.size() || !(d >= 0 && d <= 1)) return false;
        out = d;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace camsim
