// The vendor's list of SHA-256 hashes of a firmware release.
#include "procedures/ChecksumList.h"

#include "platform/Paths.h"
#include "support/ConsoleText.h"
#include "support/HexDigits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Folds only ASCII 'A' to 'Z' to lower case, so other bytes, such as those of UTF-8 names, must
// match exactly; names of different lengths never match. For example, "FW.SREC" matches "fw.srec".
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The name as sha256sum escaped it, in place; false for an escape it never writes.
bool unescape(std::string& name) {
    // The result is built in a separate string and moved into name only at the end, so a rejected
    // escape leaves name as it was.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the name is rejected.
        if (++i == name.size()) return false;
        switch (name[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    name = std::move(out);
    return true;
}

}  // namespace

// An empty problem would make usable() report true, so it is replaced by a fixed text.
ChecksumList ChecksumList::unusable(std::string problem) {
    ChecksumList list;
    list.problem_ = problem.empty() ? "unusable" : std::move(problem);
    return list;
}

// Every physical line is counted, empty and "#" lines included, so "line N" in a problem is line N
// of the file. The first bad line returns a fresh unusable list, and every entry parsed before it
// is dropped.
ChecksumList ChecksumList::parse(std::span<const uint8_t> text) {
    ChecksumList list;
    std::string all(text.begin(), text.end());
    // Some Windows editors begin a text with a byte-order mark.
    if (all.starts_with("\xEF\xBB\xBF")) all.erase(0, 3);
    size_t at = 0, number = 0;
    while (at < all.size()) {
        ++number;
        // A last line without '\n' ends at the text's end. A text ending in '\n' yields no extra
        // empty line, because at then equals size and the loop stops.
        const size_t end = std::min(all.find('\n', at), all.size());
        std::string line = all.substr(at, end - at);
        at = end + 1;
        // Dropping a trailing '\r' accepts lines that end in CRLF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto bad = [&](const std::string& what) { return unusable("line " + std::to_string(number) + ": " + what); };

        // The marker backslash is removed first, so the hex digits start at index 0 either way.
        const bool escaped = line[0] == '\\';
        if (escaped) line.erase(0, 1);
        Digest digest{};
        if (line.size() < 2 * digest.size()) return bad("no SHA-256 hash (64 hex digits) at its start");
        for (size_t i = 0; i < digest.size(); ++i) {
            // Each byte comes from two digits, the high one first: "a5" gives 10 << 4 | 5 = 165. A
            // negative value from valueOf rejects the line.
            const int high = hexdigits::valueOf(line[2 * i]), low = hexdigits::valueOf(line[2 * i + 1]);
            if (high < 0 || low < 0) return bad("no SHA-256 hash (64 hex digits) at its start");
            digest[i] = static_cast<uint8_t>(high << 4 | low);
        }
        const size_t separator = 2 * digest.size();
        // This only ensures that two characters follow the digits; a name left empty is caught
        // below.
        if (line.size() < separator + 2 || line[separator] != ' ' || (line[separator + 1] != ' ' && line[separator + 1] != '*'))
            return bad("the hash is not followed by two blanks, or a blank and \"*\", and a file name");
        std::string name = line.substr(separator + 2);
        if (escaped && !unescape(name)) return bad("the file name holds an escape that sha256sum does not write");
        // The leading "./" is stripped after unescaping, so "./fw.bin" and "fw.bin" are the same
        // entry; only one "./" is removed.
        if (name.starts_with("./")) name.erase(0, 2);
        if (name.empty()) return bad("no file name");

        // Names compare exactly here, with case counting. A repeat with the same hash is skipped,
        // so each name is stored once.
        const auto same = std::find_if(list.entries_.begin(), list.entries_.end(), [&](const auto& e) { return e.first == name; });
        if (same != list.entries_.end()) {
            if (same->second != digest) return bad("\"" + printable(name) + "\" is listed a second time, with another hash");
            continue;
        }
        list.entries_.emplace_back(std::move(name), digest);
    }
    return list;
}

// An exact match returns at once. Otherwise a caseless match counts only when it is the only one:
// with "FW.bin" and "fw.BIN" both listed, looking up "fw.bin" gives null rather than an arbitrary
// pick. An unusable list has no entries, so it finds nothing.
const ChecksumList::Digest* ChecksumList::find(const std::string& fileName) const {
    const Digest* caseless = nullptr;
    int caselessMatches = 0;
    for (const auto& [name, digest] : entries_) {
        if (name == fileName) return &digest;
        if (sameIgnoringCase(name, fileName)) {
            caseless = &digest;
            ++caselessMatches;
        }
    }
    return caselessMatches == 1 ? caseless : nullptr;
}

std::optional<ChecksumList> checksumListIn(const std::string& folder) {
    // "" becomes "./SHA256SUMS", and a folder that already ends in the separator, such as a root
    // "/", is not given a second one.
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != platform::pathSeparator()) path += platform::pathSeparator();
    path += kChecksumListName;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only absence gives nullopt. Every other failure gives an unusable list, which refuses the
    // files beside it instead of letting them go unchecked.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (error) return ChecksumList::unusable("cannot be read: " + error.message());
    if (status.type() != std::filesystem::file_type::regular) return ChecksumList::unusable("is not a file");
    const auto size = std::filesystem::file_size(path, error);
    if (error) return ChecksumList::unusable("cannot be read: " + error.message());
    if (size > kChecksumListMaxBytes)
        return ChecksumList::unusable("is " + std::to_string(size) + " bytes long, too long for a list of firmware files");
    std::ifstream in(path, std::ios::binary);
    if (!in) return ChecksumList::unusable("cannot be opened");
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), {});
    // A read that broke off, or a list written meanwhile, is not the list we measured.
    if (text.size() != size) return ChecksumList::unusable("could not be read whole");
    return ChecksumList::parse(text);
}

std::string digestText(const ChecksumList::Digest& digest) { return hexdigits::lowerCase(digest); }
