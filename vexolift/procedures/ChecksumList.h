// The vendor's list of SHA-256 hashes that may come with a firmware release: "SHA256SUMS" in the folder of
// its files, in the format sha256sum writes.
#pragma once

#include "platform/Sha256.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kChecksumListName = "SHA256SUMS";
// A list longer than this is no list of a firmware release.
inline constexpr size_t kChecksumListMaxBytes = 1024 * 1024;

class ChecksumList {
public:
    using Digest = platform::Sha256::Digest;

    // One line a file: 64 hex digits, a blank, then a blank (text mode) or "*" (binary mode), then the file's
    // name; a line that begins with "\" has "\\", "\n" and "\r" escaped in its name, as sha256sum writes it.
    // Empty lines and lines that begin with "#" are passed over; a leading "./" of a name is dropped. Any
    // other line, or a name listed twice with two hashes, makes the whole list unusable.
    static ChecksumList parse(std::span<const uint8_t> text);
    // A list that is there but cannot be used at all (unreadable, too large).
    static ChecksumList unusable(std::string problem);

    // An unusable list vouches for no file: every file it would judge is refused with this problem.
    bool usable() const { return problem_.empty(); }
    // "line 3: ..." for a malformed list.
    const std::string& problem() const { return problem_; }
    // The hash listed for a file of this name; failing an exact match, the one entry whose name differs only
    // in letter case (Windows opens a file under a name typed in another case). Null when none is listed.
    const Digest* find(const std::string& fileName) const;
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, Digest>> entries_;
    std::string problem_;
};

// The list of a folder ("" or "." for the current one): nothing when the folder holds no file of that name.
std::optional<ChecksumList> checksumListIn(const std::string& folder);

// 64 lower-case hex digits.
std::string digestText(const ChecksumList::Digest& digest);
