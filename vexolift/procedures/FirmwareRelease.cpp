// Which release of a camera's firmware a folder offers, and its files.
#include "procedures/FirmwareRelease.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// The endings releaseOf strips from an entry. They are the same five that considerFirmwareFile
// sorts by, and both compare them against a lower-cased copy of the name.
constexpr const char* kEndings[] = {".bin", ".xml", ".pof", ".srec", ".ge2"};

// The prefix of an entry name: cut at its last "_", twice (the whole text where there is none).
String::String cutAtLastUnderscore(const String::String& text) {
    // A negative position means there is no "_", so the text comes back whole. Example:
    // "Cam_02_15.srec" cut once gives "Cam_02", and cut again gives "Cam".
    const int at = text.rfind("_");
    return at >= 0 ? text.substring(0, at) : text;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Empty text fails, so a release such as "CAM__15" with an empty major part gets no version.
bool digitsOnly(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string withoutLeadingZeros(const std::string& digits) {
    const size_t first = digits.find_first_not_of('0');
    // Text made only of zeros becomes "0", so "000" and "0" count as the same number.
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Numbers of any length, as digit texts without leading zeros.
int compareNumbers(const std::string& a, const std::string& b) {
    // Without leading zeros, the longer digit text is the larger number, and texts of equal length
    // compare digit by digit. Example: "10" against "9" gives 1 on length alone.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

struct Release {
    std::string name;  // as its first entry spells it
    ReleaseVersion version;
    std::vector<std::string> entries;  // in listing order
};

}  // namespace

void considerFirmwareFile(const String::String& entry, const String::String& prefix, const String::String& directory,
                          FirmwareFiles& files) {
    // The prefix is compared as given, so it must already be upper case. Example: "Cam_02_15.srec"
    // cuts to "Cam", which matches the prefix "CAM".
    if (!(cutAtLastUnderscore(cutAtLastUnderscore(entry)).toUpper() == prefix)) return;
    const String::String lower = entry.toLower();
    const String::String path = directory + entry;
    // Only the ending is tested in lower case. The path keeps the entry's own spelling, and a
    // later entry of the same kind overwrites this field.
    if (lower.endsWith(".bin")) files.bin = path;
    else if (lower.endsWith(".xml")) files.xml = path;
    else if (lower.endsWith(".pof")) files.pof = path;
    else if (lower.endsWith(".srec")) files.srec = path;
    else if (lower.endsWith(".ge2")) files.ge2 = path;
}

std::string releaseOf(const std::string& entry) {
    const String::String lower = String::String(entry.c_str()).toLower();
    for (const char* ending : kEndings)
        if (lower.endsWith(ending)) return entry.substr(0, entry.size() - std::char_traits<char>::length(ending));
    return {};
}

ReleaseVersion releaseVersion(const std::string& release) {
    const size_t minorAt = release.rfind('_');
    if (minorAt == std::string::npos) return {};
    // When the minor "_" is at position 0, npos searches the whole text again and finds that same
    // "_", which the next check rejects.
    const size_t majorAt = release.rfind('_', minorAt == 0 ? std::string::npos : minorAt - 1);
    if (majorAt == std::string::npos || majorAt >= minorAt) return {};
    const std::string major = release.substr(majorAt + 1, minorAt - majorAt - 1);
    const std::string minor = release.substr(minorAt + 1);
    if (!digitsOnly(major) || !digitsOnly(minor)) return {};
    // Example: "CAM_02_15" gives major "2" and minor "15".
    return {true, withoutLeadingZeros(major), withoutLeadingZeros(minor)};
}

bool olderThan(const ReleaseVersion& a, const ReleaseVersion& b) {
    // A release without a version is older than any release with one, and two releases without
    // versions are equal.
    if (a.known != b.known) return !a.known;
    if (!a.known) return false;
    const int major = compareNumbers(a.major, b.major);
    return major != 0 ? major < 0 : compareNumbers(a.minor, b.minor) < 0;
}

ReleaseChoice chooseRelease(const std::vector<std::string>& entries, const String::String& prefix,
                            const String::String& directory) {
    // The camera's entries, grouped by release in any case.
    std::map<std::string, Release> byKey;
    for (const std::string& entry : entries) {
        FirmwareFiles probe;
        // An empty directory is passed because the probe only asks whether the prefix and an
        // ending match.
        considerFirmwareFile(entry.c_str(), prefix, "", probe);
        const bool ours = probe.bin.length() > 0 || probe.xml.length() > 0 || probe.pof.length() > 0 ||
                          probe.srec.length() > 0 || probe.ge2.length() > 0;
        if (!ours) continue;
        const std::string release = releaseOf(entry);
        // The key is upper case so that "Cam_1_2" and "CAM_1_2" form one group. The name and
        // version come from the group's first entry.
        Release& group = byKey[upper(release)];
        if (group.entries.empty()) {
            group.name = release;
            group.version = releaseVersion(release);
        }
        group.entries.push_back(entry);
    }

    std::vector<std::pair<std::string, const Release*>> ordered;
    // The pointers stay valid because byKey is not changed after this point.
    for (const auto& [key, release] : byKey) ordered.emplace_back(key, &release);
    // Newest first; one version under two names: the name that sorts last first.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (olderThan(b.second->version, a.second->version)) return true;
        if (olderThan(a.second->version, b.second->version)) return false;
        return a.first > b.first;
    });

    ReleaseChoice choice;
    for (const auto& [key, release] : ordered) choice.releases.push_back(release->name);
    if (ordered.empty()) return choice;
    const Release& newest = *ordered.front().second;
    choice.release = newest.name;
    // The files are collected again with the real directory, and only from the newest release's
    // entries.
    for (const std::string& entry : newest.entries) considerFirmwareFile(entry.c_str(), prefix, directory, choice.files);
    return choice;
}
