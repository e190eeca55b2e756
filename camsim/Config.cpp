// Reads camsim's configuration: "[camera]" sections of "key = value" lines, and the fault switch texts.
#include "Config.h"

#include "Bytes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace camsim {

namespace {

// The XML declaration and the opening RegisterDescription tag up to its last attributes, which the caller adds.
std::string descriptorOpening(const CameraConfig& c) {
    // Leaves the RegisterDescription tag open after a trailing space, so each caller appends its
    // own VersionGuid (and, for genicamXml, the xmlns attribute) and the closing ">"; the model
    // and manufacturer texts are inserted as they are.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"" + c.model +
           "\" VendorName=\"" + c.manufacturer +
           "\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
           "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"emulated camera\" "
           "ProductGuid=\"00000000-0000-0000-0000-000000000000\" ";
}

// Descriptor for a camera without the genicam switch: the common opening and an empty Root
// category, nothing more.
std::string defaultXml(const CameraConfig& c) {
    return descriptorOpening(c) + "VersionGuid=\"00000000-0000-0000-0000-000000000001\">\n"
           "  <Category Name=\"Root\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
}

// A register of the camera as a GenICam IntReg node.
std::string intReg(const std::string& name, const char* address, const char* access) {
    // Every register is described as a 4-byte unsigned big-endian value on the port named Device,
    // which genicamXml declares at the end of its document; access is the AccessMode text (RO, RW
    // or WO) as the caller passes it.
    return "  <IntReg Name=\"" + name + "\">\n    <Address>" + address + "</Address>\n    <Length>4</Length>\n"
           "    <AccessMode>" + access + "</AccessMode>\n    <pPort>Device</pPort>\n    <Sign>Unsigned</Sign>\n"
           "    <Endianess>BigEndian</Endianess>\n  </IntReg>\n";
}

std::string integer(const std::string& name, const std::string& min, const std::string& max) {
    // The feature reads its value through the node named NAME followed by Reg, so each call is
    // paired with an intReg of that name, as in Width and WidthReg. An empty min drops both bounds
    // and max is then ignored; PayloadSize and GevSCDA use this.
    return "  <Integer Name=\"" + name + "\" NameSpace=\"Standard\">\n    <pValue>" + name + "Reg</pValue>\n" +
           (min.empty() ? std::string() : "    <Min>" + min + "</Min>\n    <Max>" + max + "</Max>\n") +
           "  </Integer>\n";
}

std::string category(const std::string& name, std::initializer_list<const char*> features) {
    // Lists each feature as a pFeature child in the order given; the names must match nodes
    // defined elsewhere in the same descriptor.
    std::string s = "  <Category Name=\"" + name + "\" NameSpace=\"Standard\">\n";
    for (const char* f : features) s += std::string("    <pFeature>") + f + "</pFeature>\n";
    return s + "  </Category>\n";
}

// The image, acquisition and stream channel features of a camera that streams to GigE Vision clients; the
// stream channel features are the bootstrap registers 0x0D00 (host port), 0x0D04 (packet size), 0x0D18 (address).
std::string genicamXml(const CameraConfig& c) {
    // Every feature named in the four categories is defined below by a node pointing at an IntReg:
    // Width, Height and AcquisitionMode are writable, PixelFormat and PayloadSize read-only, and
    // the two Command nodes write 1 to the write-only registers at 0xC010 and 0xC014.
    return descriptorOpening(c) +
           "VersionGuid=\"00000000-0000-0000-0000-000000000002\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           category("Root", {"ImageFormatControl", "AcquisitionControl", "TransportLayerControl"}) +
           category("ImageFormatControl", {"Width", "Height", "PixelFormat"}) +
           category("AcquisitionControl", {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop"}) +
           category("TransportLayerControl", {"PayloadSize", "GevSCPHostPort", "GevSCPSPacketSize", "GevSCDA"}) +
           integer("Width", "8", "4096") + intReg("WidthReg", "0xC000", "RW") +
           integer("Height", "1", "4096") + intReg("HeightReg", "0xC004", "RW") +
           "  <Enumeration Name=\"PixelFormat\" NameSpace=\"Standard\">\n"
           "    <EnumEntry Name=\"Mono8\" NameSpace=\"Standard\">\n      <Value>17301505</Value>\n    </EnumEntry>\n"
           "    <pValue>PixelFormatReg</pValue>\n  </Enumeration>\n" +
           intReg("PixelFormatReg", "0xC008", "RO") +
           integer("PayloadSize", "", "") + intReg("PayloadSizeReg", "0xC00C", "RO") +
           "  <Enumeration Name=\"AcquisitionMode\" NameSpace=\"Standard\">\n"
           "    <EnumEntry Name=\"Continuous\" NameSpace=\"Standard\">\n      <Value>0</Value>\n    </EnumEntry>\n"
           "    <pValue>AcquisitionModeReg</pValue>\n  </Enumeration>\n" +
           intReg("AcquisitionModeReg", "0xC018", "RW") +
           "  <Command Name=\"AcquisitionStart\" NameSpace=\"Standard\">\n    <pValue>AcquisitionStartReg</pValue>\n"
           "    <CommandValue>1</CommandValue>\n  </Command>\n" +
           intReg("AcquisitionStartReg", "0xC010", "WO") +
           "  <Command Name=\"AcquisitionStop\" NameSpace=\"Standard\">\n    <pValue>AcquisitionStopReg</pValue>\n"
           "    <CommandValue>1</CommandValue>\n  </Command>\n" +
           intReg("AcquisitionStopReg", "0xC014", "WO") +
           integer("GevSCPHostPort", "0", "65535") + intReg("GevSCPHostPortReg", "0x0D00", "RW") +
           integer("GevSCPSPacketSize", "64", "9000") + intReg("GevSCPSPacketSizeReg", "0x0D04", "RW") +
           integer("GevSCDA", "", "") + intReg("GevSCDAReg", "0x0D18", "RW") +
           "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    // ok tells whether the file could be opened, and callers check it before using the text;
    // binary mode passes the bytes through unchanged.
    ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bool parseMac(const std::string& text, std::uint64_t& mac) {
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-') digits.push_back(c);
    // The separators ':' and '-' are dropped wherever they stand, so only the count of what
    // remains is checked: exactly 12 hex digits, six bytes.
    if (digits.size() != 12) return false;
    Bytes b;
    if (!fromHex(digits, b)) return false;
    mac = 0;
    // Bytes are folded in most significant first: "aa-bb-cc-dd-ee-ff" gives 0xAABBCCDDEEFF.
    for (auto v : b) mac = (mac << 8) | v;
    return true;
}

std::string macText(std::uint64_t mac) {
    char buf[24];
    // Prints the low 48 bits, the byte at bit 40 first, as lowercase hex pairs joined by colons;
    // any bits of mac above 48 are ignored.
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac >> 40) & 255,
                  unsigned(mac >> 32) & 255, unsigned(mac >> 24) & 255, unsigned(mac >> 16) & 255,
                  unsigned(mac >> 8) & 255, unsigned(mac) & 255);
    return buf;
}

const char* flashVariantName(FlashVariant v) {
    switch (v) {
        case FlashVariant::Srec: return "srec";
        case FlashVariant::Pof: return "pof";
        case FlashVariant::Bin: return "bin";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an
    // out-of-range integer.
    return "?";
}

bool parseFlashVariant(const std::string& text, FlashVariant& v) {
    for (int i = 0; i < flashVariantCount; ++i)
        if (text == flashVariantName(FlashVariant(i))) return v = FlashVariant(i), true;
    return false;
}

bool isTimingKey(const std::string& key) {
    return key == "reboot_ms" || key == "reboot_linger_ms" || key == "programming_ms" || key == "heartbeat_default_ms";
}

std::string applyTiming(CameraConfig& c, const std::string& key, const std::string& v) {
    bool ok = false;
    // Each field is parsed straight into the configuration before its range test, so a value that
    // parses but is out of range stays stored: reboot_ms=700000 leaves rebootMs at 700000 and
    // returns an error. The three millisecond timings allow 0 to 600000; heartbeat_default_ms
    // needs at least 500.
    if (key == "reboot_ms") ok = parseUnsigned(v, c.rebootMs) && c.rebootMs <= 600000;
    else if (key == "reboot_linger_ms") ok = parseUnsigned(v, c.rebootLingerMs) && c.rebootLingerMs <= 600000;
    else if (key == "programming_ms") ok = parseUnsigned(v, c.programmingMs) && c.programmingMs <= 600000;
    else if (key == "heartbeat_default_ms") ok = parseU32(v, c.heartbeatDefaultMs) && c.heartbeatDefaultMs >= 500;
    else return "unknown timing " + key;
    // An empty text means success; unknown keys already returned a text of their own above.
    return ok ? std::string() : "bad value for " + key + ": " + v;
}

bool parseConfig(const std::string& text, const std::string& baseDir, std::vector<CameraConfig>& cameras,
                 std::string& error) {
    // Earlier contents are replaced; on failure the vector keeps the cameras parsed up to the
    // offending line.
    cameras.clear();
    std::istringstream in(text);
    std::string line;
    // Counts physical lines from 1, blank and comment lines included, so the number in an error
    // matches the file.
    int number = 0;
    // One flag per camera, kept parallel to cameras, telling whether xml, xml_file or xml_size set
    // a descriptor; cameras without one get a generated descriptor after the loop.
    std::vector<bool> xmlGiven;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        // Comments are whole lines starting with '#' after trimming; a '#' later in a line belongs
        // to the value.
        if (t.empty() || t[0] == '#') continue;
        if (t == "[camera]") {
            cameras.emplace_back();
            cameras.back().name = "cam" + std::to_string(cameras.size());
            // A new section starts from CameraConfig's defaults, a name from its position and a
            // MAC one step past a base per camera, so the first is cam1 at base plus 1 and the
            // second cam2 at base plus 2; later keys in the section override these.
            cameras.back().mac = 0x0030'5300'0000ull + cameras.size();
            xmlGiven.push_back(false);
            continue;
        }
        if (t[0] == '[') return fail("unknown section " + t);
        // Split at the first '=', so a value may itself contain '='.
        auto eq = t.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        if (cameras.empty()) return fail("key before the first [camera]");
        std::string key = trim(t.substr(0, eq)), v = trim(t.substr(eq + 1));
        // Every key applies to the most recent [camera] section.
        CameraConfig& c = cameras.back();
        bool ok = true;
        // The comma operator assigns the name whatever the test gives; a name that is empty or
        // holds a space or tab sets ok false and ends parsing with the error below.
        if (key == "name") ok = !v.empty() && v.find_first_of(" \t") == std::string::npos, c.name = v;
        else if (key == "mac") ok = parseMac(v, c.mac);
        else if (key == "ip") ok = parseIp(v, c.ip);
        else if (key == "mask") ok = parseIp(v, c.mask);
        else if (key == "gateway") ok = parseIp(v, c.gateway);
        else if (key == "ip_config") ok = parseU32(v, c.ipConfig) && c.ipConfig <= 7;
        else if (key == "when") {
            // The value's words form one set of later fault switches, appended to the list, so
            // several when lines accumulate.
            std::istringstream in(v);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            LaterFaults later;
            if (auto err = parseLaterFaults(words, later); !err.empty()) return fail(err);
            c.faults.later.push_back(later);
        } else if (key == "hold") {
            // The value is split on whitespace and parsed into the camera's single hold setting.
            std::istringstream in(v);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            if (auto err = parseForeignHold(words, c.hold); !err.empty()) return fail(err);
        }
        else if (key == "netns") c.netns = v;
        else if (key == "interface") c.interface = v;
        else if (key == "manage_link") ok = parseBool(v, c.manageLink);
        else if (key == "manufacturer") c.manufacturer = v;
        else if (key == "model") c.model = v;
        else if (key == "device_version") c.deviceVersion = v;
        else if (key == "manufacturer_info") c.manufacturerInfo = v;
        else if (key == "serial") c.serial = v;
        else if (key == "user_name") c.userName = v;
        else if (key == "firmware_name") c.firmwareName = v;
        else if (key == "xml_name") c.xmlFileName = v;
        else if (key == "xml") c.xml = v, xmlGiven.back() = true;
        else if (key == "xml_file") {
            // A relative path is joined to baseDir, so "x.xml" in /etc/cam/cams.conf becomes
            // /etc/cam/x.xml; an absolute path or an empty baseDir leaves the path as written.
            std::string path = (!v.empty() && v[0] != '/' && !baseDir.empty()) ? baseDir + "/" + v : v;
            bool read;
            c.xml = readFile(path, read);
            if (!read) return fail("cannot read " + path);
            xmlGiven.back() = true;
        } else if (key == "xml_size") {
            unsigned n;
            // Builds a descriptor of n bytes, at most 262144, from repeated copies of the
            // 34-character filler line, the last copy cut at n.
            ok = parseUnsigned(v, n) && n <= 262144;
            if (ok) {
                c.xml.assign(n, ' ');
                for (unsigned i = 0; i < n; ++i) c.xml[i] = "<!-- camsim descriptor filler -->\n"[i % 34];
                xmlGiven.back() = true;
            }
        } else if (key == "first_url") ok = v.size() < 512, c.firstUrl = v;
        else if (key == "feature_flags") ok = parseU32(v, c.featureFlags);
        else if (key == "reboot_capability") ok = parseU32(v, c.rebootCapability);
        else if (isTimingKey(key)) {
            // Timings share applyTiming with the control channel's set command, so the same ranges
            // hold at start and while running.
            if (auto err = applyTiming(c, key, v); !err.empty()) return fail(err);
        }
        else if (key == "genicam") ok = parseBool(v, c.genicam);
        else if (key == "width") ok = parseU32(v, c.width) && c.width >= 1 && c.width <= 4096;
        else if (key == "height") ok = parseU32(v, c.height) && c.height >= 1 && c.height <= 4096;
        else if (key == "frame_interval_ms") ok = parseUnsigned(v, c.frameIntervalMs) && c.frameIntervalMs <= 60000;
        else if (key == "stream_tick_us") ok = parseUnsigned(v, c.streamTickUs) && c.streamTickUs <= 10000;
        else if (key == "stream_offload") ok = parseBool(v, c.streamOffload);
        else if (key == "segment") ok = (v == "0" || v == "1"), c.segment = v == "1";
        else if (key == "device_info") {
            std::stringstream items(v);
            std::string item;
            int i = 0;
            // Up to six comma-separated words fill deviceInfoWords from index 0: "1,2" sets the
            // first two and leaves the rest at their defaults, and a seventh item fails because i
            // is no longer below 6.
            while (ok && std::getline(items, item, ','))
                ok = i < 6 && parseU32(trim(item), c.deviceInfoWords[i++]);
        } else if (key == "calibration") {
            std::stringstream items(v);
            std::string item;
            int i = 0;
            // The same scheme as device_info, for up to 64 calibration words.
            while (ok && std::getline(items, item, ','))
                ok = i < 64 && parseU32(trim(item), c.calibration[i++]);
        } else if (key.rfind("flash.", 0) == 0) {
            // The key has the form flash.VARIANT.WHAT; the search for the second dot starts after
            // the six-character prefix, so flash.pof.model gives variant pof and setting model.
            auto dot = key.find('.', 6);
            FlashVariant var;
            if (dot == std::string::npos || !parseFlashVariant(key.substr(6, dot - 6), var))
                return fail("unknown key " + key);
            FlashEffect& e = c.flashEffect[int(var)];
            std::string what = key.substr(dot + 1);
            if (what == "erase_device_info") ok = parseBool(v, e.eraseDeviceInfo);
            else if (what == "erase_calibration") ok = parseBool(v, e.eraseCalibration);
            else if (what == "firmware_name") e.firmwareName = v;
            else if (what == "device_version") e.deviceVersion = v;
            else if (what == "model") e.modelName = v;
            else return fail("unknown key " + key);
        } else if (key.rfind("fault.", 0) == 0) {
            // The part after "fault." goes to applyFault unchanged, the same function the control
            // channel's fault command uses.
            std::string err = applyFault(c.faults, key.substr(6), v);
            if (!err.empty()) return fail(err);
        } else {
            return fail("unknown key " + key);
        }
        // One check covers every key that only sets ok, reporting the key and the raw value.
        if (!ok) return fail("bad value for " + key + ": " + v);
    }
    if (cameras.empty()) {
        error = "no [camera] section";
        return false;
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        // The generated descriptor is built only now, after all lines are read, so it uses the
        // section's final model, manufacturer and genicam values wherever they appeared.
        if (!xmlGiven[i]) cameras[i].xml = cameras[i].genicam ? genicamXml(cameras[i]) : defaultXml(cameras[i]);
        // The 262144-byte limit applies to descriptors from every source, xml and xml_file
        // included.
        if (cameras[i].xml.size() > 262144) return error = cameras[i].name + ": descriptor larger than 262144 bytes", false;
        // Each camera is compared with all earlier ones, so a clash is reported at the second of
        // the pair.
        for (std::size_t j = 0; j < i; ++j) {
            if (cameras[j].name == cameras[i].name) return error = "camera name used twice: " + cameras[i].name, false;
            // Two cameras in one namespace need an interface each, or one would take the other's datagrams.
            if (cameras[j].netns == cameras[i].netns &&
                (cameras[j].interface.empty() || cameras[i].interface.empty() || cameras[j].interface == cameras[i].interface))
                return error = cameras[j].name + " and " + cameras[i].name + " share a namespace without an interface each",
                       false;
        }
    }
    return true;
}

bool loadConfigFile(const std::string& path, std::vector<CameraConfig>& cameras, std::string& error) {
    bool read;
    std::string text = readFile(path, read);
    if (!read) {
        error = "cannot read " + path;
        return false;
    }
    auto slash = path.rfind('/');
    // Relative xml_file paths resolve against the configuration file's directory, or against "."
    // when the path has no slash.
    return parseConfig(text, slash == std::string::npos ? "." : path.substr(0, slash), cameras, error);
}

}  // namespace camsim
