// The record of a case C upgrade under way: its text, its file, and which camera it can belong to.
#include "procedures/UpgradeRecord.h"

#include "platform/ByteOrder.h"
#include "platform/Directory.h"
#include "platform/Files.h"
#include "procedures/Calibration.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <span>

namespace {

// A record file name is kPrefix, the 12-digit MAC text, then kSuffix. isUpgradeRecordFileName
// checks this exact layout and length, so changing either constant changes which files
// findUpgradeRecords picks up.
constexpr const char* kPrefix = "upgrade-";
constexpr const char* kSuffix = ".txt";
// A record is a few hundred bytes; a file far larger is not one of ours.
constexpr std::streamoff kLargestRecord = 64 * 1024;

// Every written record starts with this text. parseUpgradeRecord skips lines that begin with '#',
// so each line here must keep that mark. Otherwise reading the record back fails, because these
// lines hold no '='.
constexpr const char* kComment =
    "# A full upgrade of this camera was started here and can erase its MAC address and serial number.\n"
    "# Should it be interrupted, the camera may show the MAC address 102030400000: run the same command\n"
    "# again in this folder to finish it. This file goes away once the camera is back with its own MAC\n"
    "# address and serial number; keep it until then, with the calibration file it names.\n";

// Gives the done= word for each step. parseUpgradeRecord maps the same five words back, so a word
// changed here must change there too. The return after the switch covers a value outside the
// enumerators.
const char* progressText(UpgradeProgress progress) {
    switch (progress) {
        case UpgradeProgress::Started: return "started";
        case UpgradeProgress::SrecProgrammed: return "srec";
        case UpgradeProgress::PofProgrammed: return "pof";
        case UpgradeProgress::RestorePending: return "restore";
        case UpgradeProgress::SensorRestorePending: return "restore-sensor";
    }
    return "started";
}

// Only lower-case letters count here. So a MAC text such as "00A0..." fails isMACText and is
// refused both as a file name and in parseUpgradeRecord, while hexValue takes either case.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isMACText(const std::string& text) {
    return text.size() == 12 && std::all_of(text.begin(), text.end(), isHexDigit);
}

// A file of the folder it is named in: no separator, no way up.
bool isPlainFileName(const std::string& name) {
    // A name that passes holds no '/', '\\' or ':' and is neither "." nor "..", so joining it to a
    // folder names an entry of that folder itself.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// Blanks are escaped only at either end and kept inside, so " a b " becomes "%20a b%20". '=' and
// bytes from 0x80 up pass through unchanged.
std::string encode(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == value.size());
        if (c < 0x20 || c == 0x7F || c == '%' || edgeBlank) {
            char hex[4];
            // "%%%02X" writes '%' and two upper-case hex digits; the buffer of 4 holds them and
            // the terminator. A tab (0x09) becomes "%09", and '%' itself becomes "%25".
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns -1 for anything not a hex digit of either case; each caller treats a negative result as
// a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses encode. A '%' not followed by two hex digits makes the whole value fail rather than
// pass through.
std::optional<std::string> decode(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Two characters must follow the '%'. In "%41" (size 3) i + 2 is 2, inside the text; in
        // "%4" it equals the size, so the value is refused.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexValue(value[i + 1]);
        const int low = hexValue(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2*16+15 = 47, '/'. The i += 2 plus the loop step moves past all three
        // characters.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Words as 8 hexadecimal digits separated by blanks; "-" for one that could not be read.
std::string wordsText(std::span<const std::optional<uint32_t>> words) {
    // For {0x1a, unread} the text is "0000001a -". Words are always written as 8 lower-case
    // digits.
    std::string text;
    for (const std::optional<uint32_t>& word : words) {
        if (!text.empty()) text += ' ';
        if (!word) {
            text += '-';
            continue;
        }
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", *word);
        text += hex;
    }
    return text;
}

// Exactly `count` words of wordsText's form (a "-" only where unreadAllowed); nothing otherwise.
std::optional<std::vector<std::optional<uint32_t>>> parseWords(const std::string& text, size_t count, bool unreadAllowed) {
    std::vector<std::optional<uint32_t>> words;
    size_t at = 0;
    // The bound `at <= text.size()` reads one more, empty word after a trailing blank. So "1 " or
    // "1  2" is refused, and so is empty text.
    while (at <= text.size()) {
        if (words.size() == count) return std::nullopt;  // a word too many: no need to read the rest
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word == "-" && unreadAllowed) {
            words.emplace_back();
            continue;
        }
        // At most 8 digits keeps the value within 32 bits. Fewer digits are accepted, so "1a"
        // reads as 0x1a.
        if (word.empty() || word.size() > 8) return std::nullopt;
        uint32_t value = 0;
        for (char c : word) {
            const int digit = hexValue(c);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        words.emplace_back(value);
    }
    if (words.size() != count) return std::nullopt;
    return words;
}

// The keys of what an erase leaves; each is optional, a record of an earlier program has none of them.
constexpr const char* kUserNameKey = "user_name";
constexpr const char* kPersistentKey = "persistent_address";  // IP configuration, address, mask, gateway
constexpr const char* kSensorKey = "sensor_calibration";

// Writes only the keys whose trait is present, so a record without lasting traits reads back with
// those traits unset.
std::string lastingKeys(const LastingTraits& lasting) {
    std::string text;
    if (lasting.userName) text += std::string(kUserNameKey) + "=" + encode(*lasting.userName) + "\n";
    if (lasting.persistent) {
        const PersistentAddress& p = *lasting.persistent;
        // This order (configuration, address, mask, gateway) must match the order parseLastingKeys
        // reads the four words back in. Writing never produces "-", and reading refuses it for
        // this key.
        const std::optional<uint32_t> words[] = {p.ipConfig, p.ip, p.mask, p.gateway};
        text += std::string(kPersistentKey) + "=" + wordsText(words) + "\n";
    }
    if (lasting.sensor) text += std::string(kSensorKey) + "=" + wordsText(*lasting.sensor) + "\n";
    return text;
}

// user_name arrives already decoded and is taken as is, even when empty. On failure, reason names
// the key and parseUpgradeRecord returns nothing, so traits set before the failure go unused.
bool parseLastingKeys(const std::map<std::string, std::string>& values, LastingTraits& lasting, std::string& reason) {
    if (const auto name = values.find(kUserNameKey); name != values.end()) lasting.userName = name->second;
    if (const auto found = values.find(kPersistentKey); found != values.end()) {
        const auto words = parseWords(found->second, 4, false);
        if (!words) {
            reason = std::string(kPersistentKey) + " is not four hexadecimal words";
            return false;
        }
        lasting.persistent = PersistentAddress{*(*words)[0], *(*words)[1], *(*words)[2], *(*words)[3]};
    }
    if (const auto found = values.find(kSensorKey); found != values.end()) {
        // Sensor entries may be "-", which reads back as an unset entry. The count must equal
        // kSensorTableEntries exactly.
        const auto words = parseWords(found->second, kSensorTableEntries, true);
        if (!words) {
            reason = std::string(kSensorKey) + " is not " + std::to_string(kSensorTableEntries) +
                     " hexadecimal words or \"-\"";
            return false;
        }
        SensorTable table;
        std::copy(words->begin(), words->end(), table.begin());
        lasting.sensor = table;
    }
    return true;
}

// Temporary files of killed writes of the camera's record, in the working folder.
void removeStaleTemporaries(const std::string& mac) {
    // If the folder cannot be listed, nothing is removed and the write or removal goes on. A
    // failed removal of a leftover is ignored.
    std::vector<std::string> names;
    if (!platform::listDirectory(".", names)) return;
    std::string ignored;
    for (const std::string& name : names)
        if (platform::isTemporaryFileOf(upgradeRecordFileName(mac), name)) platform::removeFile(name, ignored);
}

}  // namespace

// Joins folder and file name by plain concatenation, so folder must end in the separator, as the
// header says.
FirmwareFiles UpgradeRecord::files() const {
    FirmwareFiles files;
    files.srec = (folder + srec).c_str();
    files.pof = (folder + pof).c_str();
    files.xml = (folder + xml).c_str();
    return files;
}

// mac "0011aabbccdd" gives "upgrade-0011aabbccdd.txt". The MAC is not checked here.
std::string upgradeRecordFileName(const std::string& mac) { return kPrefix + mac + kSuffix; }

bool isUpgradeRecordFileName(const std::string& name) {
    const std::string prefix = kPrefix, suffix = kSuffix;
    // The length test runs first: 8 + 12 + 4 = 24 characters. Only then are the 12 characters
    // between prefix and suffix taken out.
    return name.size() == prefix.size() + 12 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           isMACText(name.substr(prefix.size(), 12));
}

// Fields go out in a fixed order, then the lasting keys, then done= last. parseUpgradeRecord reads
// by key into a map, so this order is not needed for reading. Values are encoded, keys are not.
std::string formatUpgradeRecord(const UpgradeRecord& record) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"model", &record.model}, {"mac", &record.mac},   {"serial", &record.serial},
        {"address", &record.address}, {"folder", &record.folder}, {"srec", &record.srec},
        {"pof", &record.pof},     {"xml", &record.xml},   {"calibration", &record.calibration},
    };
    std::string text = kComment;
    for (const auto& [key, value] : fields) text += std::string(key) + "=" + encode(*value) + "\n";
    text += lastingKeys(record.lasting);
    text += std::string("done=") + progressText(record.progress) + "\n";
    return text;
}

// The first pass collects key=value lines into a map, where a repeated key keeps its last value.
// The checks run on the map afterwards.
std::optional<UpgradeRecord> parseUpgradeRecord(const std::string& text, std::string& reason) {
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a record copied through Windows
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first '=', so a value may itself hold '=' (encode leaves it as is) while a
        // key cannot.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            reason = "a line without \"=\"";
            return std::nullopt;
        }
        const std::optional<std::string> value = decode(line.substr(equals + 1));
        if (!value) {
            reason = "a bad %XX in " + line.substr(0, equals);
            return std::nullopt;
        }
        values[line.substr(0, equals)] = *value;
    }

    UpgradeRecord record;
    const std::pair<const char*, std::string*> fields[] = {
        {"model", &record.model}, {"mac", &record.mac},   {"serial", &record.serial},
        {"address", &record.address}, {"folder", &record.folder}, {"srec", &record.srec},
        {"pof", &record.pof},     {"xml", &record.xml},   {"calibration", &record.calibration},
    };
    // Each of the nine fields is required, though its value may be empty. Only mac and the four
    // file names are checked further.
    for (const auto& [key, value] : fields) {
        const auto found = values.find(key);
        if (found == values.end()) {
            reason = std::string("no ") + key;
            return std::nullopt;
        }
        *value = found->second;
    }
    // The MAC must be lower-case, since findUpgradeRecords compares upgradeRecordFileName of it
    // with the actual file name.
    if (!isMACText(record.mac)) {
        reason = "the MAC address is not 12 lower-case hexadecimal digits";
        return std::nullopt;
    }
    // folder is not in this list: it is taken as written and may be any path.
    for (const std::string* name : {&record.srec, &record.pof, &record.xml, &record.calibration}) {
        if (!isPlainFileName(*name)) {
            reason = "\"" + *name + "\" is not a plain file name";
            return std::nullopt;
        }
    }
    if (!parseLastingKeys(values, record.lasting, reason)) return std::nullopt;
    const auto done = values.find("done");
    // A record without done= counts as started.
    const std::string progress = done == values.end() ? "started" : done->second;
    if (progress == "started") record.progress = UpgradeProgress::Started;
    else if (progress == "srec") record.progress = UpgradeProgress::SrecProgrammed;
    else if (progress == "pof") record.progress = UpgradeProgress::PofProgrammed;
    else if (progress == "restore") record.progress = UpgradeProgress::RestorePending;
    else if (progress == "restore-sensor") record.progress = UpgradeProgress::SensorRestorePending;
    else {
        reason = "done=" + progress + " is not a step";
        return std::nullopt;
    }
    return record;
}

// Each matching name gives one entry, read or not. A problem entry keeps its name and reason with
// no record, so the caller can report it. The order is that of listDirectory.
std::vector<FoundRecord> findUpgradeRecords(const std::string& folder) {
    std::vector<FoundRecord> found;
    std::vector<std::string> names;
    if (!platform::listDirectory(folder, names)) return found;
    for (const std::string& name : names) {
        if (!isUpgradeRecordFileName(name)) continue;
        FoundRecord entry{name, std::nullopt, {}};
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::string text;
        if (file) {
            file.seekg(0, std::ios::end);
            const std::streamoff size = file.tellg();
            file.seekg(0, std::ios::beg);
            // tellg gives a negative value on failure. A file over 64 KiB is reported rather than
            // read.
            if (size >= 0 && size <= kLargestRecord)
                text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            else
                entry.problem = "too large for a record";
        } else {
            entry.problem = "it cannot be read";
        }
        if (entry.problem.empty()) {
            entry.record = parseUpgradeRecord(text, entry.problem);
            // The name says whose record it is; a file renamed by hand must not stand for another camera.
            if (entry.record && upgradeRecordFileName(entry.record->mac) != name) {
                entry.problem = "it holds the record of " + entry.record->mac + ", whose record has another name";
                entry.record.reset();
            }
        }
        if (entry.record) {
            // What a restore writes back, which a camera whose restore was cut short may show.
            std::ifstream calibration(folder + "/" + entry.record->calibration, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(calibration)), std::istreambuf_iterator<char>());
            if (calibrationRecordFrom(bytes)) entry.savedTable = sensorTableOfCalibrationFile(bytes);
        }
        found.push_back(std::move(entry));
    }
    return found;
}

// Writes to the working folder under the camera's name, after clearing that camera's leftovers. A
// failure leaves its reason in reason.
bool writeUpgradeRecord(const UpgradeRecord& record, std::string& reason) {
    removeStaleTemporaries(record.mac);
    const std::string text = formatUpgradeRecord(record);
    return platform::replaceFile(upgradeRecordFileName(record.mac),
                                 std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                 reason);
}

// Clears leftovers first, so a finished upgrade leaves no temporary file of this camera behind.
bool removeUpgradeRecord(const std::string& mac, std::string& reason) {
    removeStaleTemporaries(mac);
    return platform::removeFile(upgradeRecordFileName(mac), reason);
}

// The model test is a prefix match: a record of "X1" fits a camera showing "X1-A", but not one
// showing "X". With an empty network list, only the model decides.
bool recordMatches(const UpgradeRecord& record, const std::string& model, const std::vector<SeenCamera>& network) {
    // A record without a model name would fit every camera.
    if (record.model.empty() || model.compare(0, record.model.size(), record.model) != 0) return false;
    return std::none_of(network.begin(), network.end(), [&](const SeenCamera& seen) { return seen.mac == record.mac; });
}

// A file of any other size yields a table with every entry unset. Entry i takes 8 bytes at
// kCalibrationTableOffset + 8*i: a little-endian read result, then the value. So entry 2 reads its
// result at offset+16 and its value at offset+20.
SensorTable sensorTableOfCalibrationFile(std::span<const uint8_t> fileBytes) {
    SensorTable table;
    if (fileBytes.size() != kCalibrationFileSize) return table;
    for (int i = 0; i < kSensorTableEntries; ++i) {
        const size_t at = kCalibrationTableOffset + 8 * static_cast<size_t>(i);
        // A non-zero stored read result: the register could not be read when the file was saved.
        if (byteorder::loadLE32(fileBytes, at) == 0) table[i] = byteorder::loadLE32(fileBytes, at + 4);
    }
    return table;
}
