// The register map and memory of the emulated camera: what lives in flash, what a restart resets, what an image
// erases.
#include "Registers.h"

#include "Protocol.h"
#include "StreamSource.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

namespace camsim {

using namespace proto;

namespace {

// How long after a calibration write without another the camera counts the restore's burst as ended.
constexpr Ms calibrationQuiet{1000};

// Registers the camera answers to that hold a plain value nobody else interprets.
constexpr std::uint32_t deviceInfoRegs[6] = {0xA418, 0xA41C, 0xA420, 0xA464, 0xA468, 0xA46C};

// Collects bytes up to the first zero byte, or the whole buffer when there is none, so a
// fixed-size text area reads back as just the text stored in it; an empty buffer gives an empty
// string.
std::string textOf(const Bytes& b) {
    std::string s;
    for (auto c : b) {
        if (!c) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

}  // namespace

// Builds the text areas first, because everything after them (setText, findArea) looks the text up
// there; then it fills the stored copy of the device information, the flash values and the
// descriptor. The live registers stay empty until boot loads them.
Registers::Registers(const CameraConfig& config, Faults& faults, Outbox& outbox, StreamSource& stream)
    : config_(config), faults_(faults), outbox_(outbox), stream_(stream), privilege_(config, outbox) {
    // Fixed text areas of the bootstrap registers, the manufacturer's memory and the descriptor area.
    for (auto [base, size, writable] : {std::tuple{0x0048u, 32u, false}, {0x0068u, 32u, false}, {0x0088u, 32u, false},
                                        {0x00A8u, 48u, false}, {0x00D8u, 16u, false}, {0x00E8u, 16u, true},
                                        {firstUrl, 512u, true}, {0x0400u, 512u, true}, {0xA424u, 64u, true},
                                        {0xA470u, 32u, true}, {0xA490u, 32u, true}, {0xA4B0u, 32u, true},
                                        {0xA4D0u, 48u, true}, {0xA500u, 16u, true}, {0xA510u, 16u, true},
                                        {firmwareNameArea, 64u, false}, {descriptorBase, descriptorSize, true}})
        areas_.push_back(Area{base, Bytes(size, 0), writable});

    firmwareName_ = config.firmwareName;
    deviceVersion_ = config.deviceVersion;
    model_ = config.model;
    // Only the low 16 bits of the upper half are kept, matching the 48-bit MAC split into a 16-bit
    // high word and a 32-bit low word.
    storedInfo_.macHigh = static_cast<std::uint32_t>(config.mac >> 32) & 0xFFFF;
    storedInfo_.macLow = static_cast<std::uint32_t>(config.mac);
    std::copy(std::begin(config.deviceInfoWords), std::end(config.deviceInfoWords), storedInfo_.words);
    storedInfo_.a424 = Bytes(64, 0);
    storeText(storedInfo_.a424, 0, 63, config.serial);
    storedInfo_.a500 = Bytes(16, 0);
    storedInfo_.a510 = Bytes(16, 0);
    // Fills the two 16-byte areas with counting patterns, so byte i of the first holds 0x50+i and
    // byte i of the second holds 0x60+i; for example, byte 3 holds 0x53 and 0x63.
    for (int i = 0; i < 16; ++i) storedInfo_.a500[i] = static_cast<std::uint8_t>(0x50 + i), storedInfo_.a510[i] = static_cast<std::uint8_t>(0x60 + i);
    std::copy(std::begin(config.calibration), std::end(config.calibration), calibration_);
    persistentIp_ = config.ip;
    persistentMask_ = config.mask;
    persistentGateway_ = config.gateway;
    // Only the two low configuration bits come from the config; bit 2 is forced on, so a
    // configured 1 becomes 5 and a configured 0 becomes 4.
    ipConfig_ = (config.ipConfig & 3) | 4;  // link-local is always enabled

    // The descriptor and its location survive reboots, as they live in the camera's flash.
    Area* desc = findArea(descriptorBase, 1);
    // The XML must fit in descriptorSize bytes; the rest of the area stays zero.
    std::copy(config.xml.begin(), config.xml.end(), desc->data.begin());
    char url[600];
    // Formats the location as name, area base and XML length, the last two in hex; for example, an
    // XML of 6699 bytes shows its length as 1A2B.
    std::snprintf(url, sizeof url, "Local:%s;%X;%zX", config.xmlFileName.c_str(), descriptorBase, config.xml.size());
    // A configured first URL replaces the generated local one entirely.
    setText(firstUrl, config.firstUrl ? *config.firstUrl : std::string(url));
    // The user-defined name is the user's: it lives in flash and survives restarts and erases.
    setText(0x00E8, config.userName);
}

void Registers::setText(std::uint32_t base, const std::string& text) {
    Area* a = findArea(base, 1);
    // Zeroes the whole area before storing, so no tail of a longer earlier text survives behind
    // the new one.
    std::fill(a->data.begin(), a->data.end(), 0);
    storeText(a->data, 0, a->data.size() - 1, text);
}

Registers::Area* Registers::findArea(std::uint32_t address, std::uint32_t count) {
    for (auto& a : areas_)
        if (address >= a.base && std::uint64_t(address) + count <= std::uint64_t(a.base) + a.data.size()) return &a;
    return nullptr;
}

const Registers::Area* Registers::findArea(std::uint32_t address, std::uint32_t count) const {
    // Shares the lookup with the mutable overload, so the two can never disagree.
    return const_cast<Registers*>(this)->findArea(address, count);
}

// Copies the stored (flash) device information into the live registers; the live side is what
// reads, writes and a later commit see.
void Registers::loadDeviceInfo(const DeviceInfo& info) {
    devMacHigh_ = info.macHigh;
    devMacLow_ = info.macLow;
    std::copy(std::begin(info.words), std::end(info.words), devInfoWords_);
    // Replaces the area's buffer wholesale, so the stored buffers must keep their 64- and 16-byte
    // sizes, or the later fixed-size lookups of these areas would fail.
    findArea(0xA424, 64)->data = info.a424;
    findArea(0xA500, 16)->data = info.a500;
    findArea(0xA510, 16)->data = info.a510;
}

// The inverse of loadDeviceInfo: a snapshot of the live registers, used when a commit makes them
// persistent.
Registers::DeviceInfo Registers::captureDeviceInfo() const {
    DeviceInfo info;
    info.macHigh = devMacHigh_;
    info.macLow = devMacLow_;
    std::copy(std::begin(devInfoWords_), std::end(devInfoWords_), info.words);
    info.a424 = findArea(0xA424, 64)->data;
    info.a500 = findArea(0xA500, 16)->data;
    info.a510 = findArea(0xA510, 16)->data;
    return info;
}

// Takes the text up to the first zero and then at most 15 characters of it, even though the area
// holds 64 bytes.
std::string Registers::serial() const { return textOf(findArea(0xA424, 64)->data).substr(0, 15); }

std::string Registers::firstUrlText() const { return textOf(findArea(firstUrl, 512)->data); }

std::string Registers::userName() const { return textOf(findArea(0x00E8, 16)->data).substr(0, 15); }

// Changes only the stored and flash-side values; the live registers and text areas pick them up at
// the next boot.
void Registers::applyFlashEffect(const FlashEffect& e) {
    if (e.eraseDeviceInfo) {
        // The MAC words become zero, so the next boot falls back to the placeholder MAC.
        storedInfo_ = DeviceInfo{};
        // Resized because a default DeviceInfo has empty buffers, and loading empty buffers would
        // shrink the areas so that their 64- and 16-byte lookups fail.
        storedInfo_.a424 = Bytes(64, 0);
        storedInfo_.a500 = Bytes(16, 0);
        storedInfo_.a510 = Bytes(16, 0);
    }
    if (e.eraseCalibration) std::fill(std::begin(calibration_), std::end(calibration_), 0);
    if (e.firmwareName) firmwareName_ = *e.firmwareName;
    if (e.deviceVersion) deviceVersion_ = *e.deviceVersion;
    if (e.modelName) model_ = *e.modelName;
}

void Registers::bootAddress(std::uint32_t& ip, std::uint32_t& mask, std::uint32_t& gateway) const {
    // Bit 0 selects the persistent address, but a persistent IP of zero falls through to
    // link-local anyway.
    if ((ipConfig_ & 1) && persistentIp_) {
        ip = persistentIp_, mask = persistentMask_, gateway = persistentGateway_;
        return;
    }
    // No persistent address and no DHCP server on a camera link: 169.254.x.y from the MAC address it shows.
    ip = 0xA9FE0000u | ((1 + (unsigned(mac_ >> 8) & 255) % 254) << 8) | (unsigned(mac_) & 255);
    mask = 0xFFFF0000u, gateway = 0;
}

void Registers::boot(TimePoint now) {
    // Live device information comes back from the stored copy, discarding any writes that were not
    // committed.
    loadDeviceInfo(storedInfo_);
    std::uint64_t mac = (std::uint64_t(storedInfo_.macHigh & 0xFFFF) << 32) | storedInfo_.macLow;
    // Without device information the camera comes up with the factory placeholder address.
    mac_ = mac ? mac : placeholderMac;
    // The bootstrap texts are rewritten from the current names, so the names a flash effect set
    // show only from this point on.
    setText(0x0048, config_.manufacturer);
    setText(0x0068, model_);
    setText(0x0088, deviceVersion_);
    setText(0x00A8, config_.manufacturerInfo);
    // Reads the serial from the area that loadDeviceInfo just refreshed, so this line must come
    // after it.
    setText(0x00D8, serial());
    setText(firmwareNameArea, firmwareName_);

    // A forced address does not survive a restart: the camera comes back where its IP configuration says.
    std::uint32_t ip, mask, gateway;
    bootAddress(ip, mask, gateway);
    // A link action is queued only when the address actually changes; the first boot moves from
    // all zeros, so it always queues one unless the computed address is also all zeros.
    bool moved = ip_ != ip || mask_ != mask || gateway_ != gateway;
    ip_ = ip, mask_ = mask, gateway_ = gateway;
    if (moved) outbox_.link({LinkAction::SetAddress, ip_, mask_, gateway_});

    privilege_.boot(now);
    // A restart clears the descriptor update value and forgets any calibration burst still in
    // progress.
    descriptorUpdate_ = 0;
    lastCalibrationWrite_.reset();
}

void Registers::advance(TimePoint now) {
    privilege_.advance(now);
    // A restore writes its words one after the other; a second without another write ends it.
    if (lastCalibrationWrite_ && now - *lastCalibrationWrite_ >= calibrationQuiet) {
        lastCalibrationWrite_.reset();
        outbox_.step("calibration-last", now);
    }
}

std::optional<TimePoint> Registers::nextEvent() const {
    auto t = privilege_.nextEvent();
    // Reports whichever comes first: the privilege's next event or the end of the current
    // calibration burst.
    if (lastCalibrationWrite_ && (!t || *lastCalibrationWrite_ + calibrationQuiet < *t))
        t = *lastCalibrationWrite_ + calibrationQuiet;
    return t;
}

void Registers::noteWrite(std::uint32_t a, std::uint32_t count, std::uint32_t value, TimePoint now) {
    auto touches = [&](std::uint32_t base, std::uint32_t size) {
        // Half-open overlap test of [a, a+count) against [base, base+size). For example, a 0xA40C
        // with count 8 covers 0xA40C to 0xA413 and touches a block starting at 0xA410.
        return std::uint64_t(a) < std::uint64_t(base) + size && std::uint64_t(a) + count > base;
    };
    if (touches(0xA410, 0x110) || touches(regCalibration, 256)) {
        // Only the first write of a burst is reported with its address; every write, including the
        // first, pushes the burst's end a second further out.
        if (!lastCalibrationWrite_) outbox_.step("calibration-first", now, ",\"address\":" + hex32(a));
        lastCalibrationWrite_ = now;
    }
    // Reports the whole URL text as it stands after the write, which may be only part of the way
    // through a multi-word update.
    if (touches(firstUrl, 512)) outbox_.step("first-url", now, ",\"text\":" + jsonText(firstUrlText()));
    // Only a single-word write exactly at the update register counts.
    if (a == regDescriptorUpdate && count == 4) outbox_.step("descriptor-update", now, ",\"value\":" + std::to_string(value));
}

std::uint16_t Registers::readWord(std::uint32_t a, std::uint32_t& v) const {
    // Unaligned addresses are refused before any lookup.
    if (a % 4) return statusBadAlignment;
    // Text areas are searched first, so a word inside an area is always read from its bytes, never
    // from the cases below.
    if (const Area* area = findArea(a, 4)) {
        v = loadBe32(area->data, a - area->base);
        return statusSuccess;
    }
    // Since the address is aligned, the index runs 0 to 63 and matches the 64 calibration words;
    // for example, regCalibration+0x10 reads word 4.
    if (a >= regCalibration && a < regCalibration + 256) return v = calibration_[(a - regCalibration) / 4], statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return v = devInfoWords_[i], statusSuccess;
    // The stream source gets its registers before the fixed table, so it can answer addresses the
    // switch also lists.
    if (stream_.readRegister(a, v)) return statusSuccess;
    switch (a) {
        case 0x0000: v = 0x00010002; break;  // GigE Vision 1.2
        case 0x0004: v = 0x80000000; break;  // big-endian registers, transmitter
        case 0x0008: v = static_cast<std::uint32_t>(mac_ >> 32) & 0xFFFF; break;
        case 0x000C: v = static_cast<std::uint32_t>(mac_); break;
        case 0x0010: v = 0x00000007; break;  // persistent IP, DHCP, link-local supported
        case 0x0014: v = ipConfig_; break;
        case 0x0024: v = ip_; break;
        case 0x0034: v = mask_; break;
        case 0x0044: v = gateway_; break;
        case 0x0600: v = 1; break;
        case 0x064C: v = persistentIp_; break;
        case 0x065C: v = persistentMask_; break;
        case 0x066C: v = persistentGateway_; break;
        case 0x0900: v = 0; break;
        case 0x0904: v = 1; break;
        case 0x0934: v = 0x00000000; break;
        case regHeartbeat: v = privilege_.heartbeatMs(); break;
        case 0x093C: v = 0; break;
        case 0x0940: v = 1000000000; break;
        case regCcp: v = privilege_.ccp(); break;
        case regFeatureFlags: v = config_.featureFlags; break;
        case regRebootCapability:
            // Only cameras that announce it in their feature flags have this register.
            if (!(config_.featureFlags & 0x80000000u)) return statusInvalidAddress;
            v = config_.rebootCapability;
            break;
        case regReboot: v = 0; break;
        case regDeviceInfoCommit: v = 0; break;
        case regDescriptorUpdate: v = descriptorUpdate_; break;
        case 0xA410: v = devMacHigh_; break;
        case 0xA414: v = devMacLow_; break;
        default: return statusInvalidAddress;
    }
    return statusSuccess;
}

std::uint16_t Registers::writeWord(std::uint32_t a, std::uint32_t v, TimePoint now) {
    if (a % 4) return statusBadAlignment;
    if (Area* area = findArea(a, 4)) {
        // Read-only areas refuse the write as a whole and keep their bytes.
        if (!area->writable) return statusWriteProtect;
        storeBe32(area->data, a - area->base, v);
        return statusSuccess;
    }
    if (a >= regCalibration && a < regCalibration + 256) return calibration_[(a - regCalibration) / 4] = v, statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return devInfoWords_[i] = v, statusSuccess;
    if (stream_.writeRegister(a, v, now)) return statusSuccess;
    switch (a) {
        case regHeartbeat: return privilege_.setHeartbeat(v);
        // As at construction, only bits 0 and 1 are taken and bit 2 stays set; writing 0 leaves 4.
        case 0x0014: ipConfig_ = (v & 3) | 4; return statusSuccess;
        case 0x064C: persistentIp_ = v; return statusSuccess;
        case 0x065C: persistentMask_ = v; return statusSuccess;
        case 0x066C: persistentGateway_ = v; return statusSuccess;
        case 0x0944: return statusSuccess;  // timestamp control: latch/reset, nothing to keep
        case regReboot:
            // Without bit 4 of the reboot capability, the register refuses writes as an unknown
            // address.
            if (!(config_.rebootCapability & 0x10)) return statusInvalidAddress;
            // Any other value is accepted and does nothing.
            if (v == rebootMagic) {
                // Answer first, then go: the acknowledge must leave before the link drops.
                outbox_.log("\"event\":\"reboot\",\"ms\":" + std::to_string(config_.rebootMs), now);
                // The acknowledge is delayed by the general GVCP delay plus the WRITEREG delay,
                // plus the pending time when a pending acknowledge goes first. For example, 10 + 5
                // + 0 gives 15 ms.
                unsigned ackLeaves = faults_.gvcpDelayMs + faults_.kinds[int(AnswerKind::WriteReg)].delayMs +
                                     (faults_.pendingAckFirst ? faults_.pendingMs : 0);
                // The step carries the time the acknowledge leaves as its own scheduled time.
                outbox_.step("reboot-ack", now, ",\"ack_after_ms\":" + std::to_string(ackLeaves), now + Ms(ackLeaves));
                // Passes the delay along so the power cut can be placed after the acknowledge has
                // left.
                if (onReboot) onReboot(now, ackLeaves);
            }
            return statusSuccess;
        case regDeviceInfoCommit:
            if (v == 1) {
                // Makes the live device information the stored copy that the next boot reloads;
                // without a commit, boot discards the live values.
                storedInfo_ = captureDeviceInfo();
                outbox_.log("\"event\":\"device-info-committed\"", now);
                outbox_.step("device-info-committed", now,
                             ",\"mac\":" + jsonText(macText((std::uint64_t(devMacHigh_ & 0xFFFF) << 32) | devMacLow_)));
            }
            return statusSuccess;
        case regDescriptorUpdate: descriptorUpdate_ = v; return statusSuccess;
        // Only the low 16 bits of the MAC's high word are kept.
        case 0xA410: devMacHigh_ = v & 0xFFFF; return statusSuccess;
        case 0xA414: devMacLow_ = v; return statusSuccess;
        default: break;
    }
    std::uint32_t dummy;
    // Falls back on a read to classify the address: a readable register with no write case is
    // write-protected, and an unknown one is an invalid address; for example, writing 0x0000 gives
    // write-protect.
    return readWord(a, dummy) == statusSuccess ? statusWriteProtect : statusInvalidAddress;
}

std::uint16_t Registers::peekRegister(std::uint32_t a, std::uint32_t& v) const { return readWord(a, v); }

std::uint16_t Registers::pokeRegister(std::uint32_t a, std::uint32_t v, TimePoint now) {
    // CCP is set directly through the privilege, bypassing the take-over rules that a network
    // write goes through.
    if (a == regCcp) return privilege_.poke(v), statusSuccess;
    // Unlike a network write, this passes no steps to noteWrite.
    return writeWord(a, v, now);
}

// Serves a range inside one area as a single slice; anything else is read word by word through
// readWord.
std::uint16_t Registers::peekMemory(std::uint32_t a, std::uint32_t count, Bytes& out) const {
    out.clear();
    if (a % 4 || count % 4) return statusBadAlignment;
    if (const Area* area = findArea(a, count)) {
        out.assign(area->data.begin() + (a - area->base), area->data.begin() + (a - area->base) + count);
        return statusSuccess;
    }
    for (std::uint32_t i = 0; i < count; i += 4) {
        std::uint32_t v;
        // The first failing word discards everything gathered so far and returns that word's
        // status.
        if (auto s = readWord(a + i, v)) return out.clear(), s;
        out.resize(out.size() + 4);
        storeBe32(out, out.size() - 4, v);
    }
    return statusSuccess;
}

// Words whose addresses are in skip keep their old values, yet the call still reports success.
std::uint16_t Registers::pokeMemory(std::uint32_t a, ByteView data, TimePoint now, const std::vector<std::uint32_t>& skip) {
    if (a % 4 || data.size() % 4) return statusBadAlignment;
    auto skipped = [&](std::uint32_t word) { return std::find(skip.begin(), skip.end(), word) != skip.end(); };
    // In one area the write is all-or-nothing as to protection: a read-only area refuses every
    // word.
    if (Area* area = findArea(a, static_cast<std::uint32_t>(data.size()))) {
        if (!area->writable) return statusWriteProtect;
        for (std::size_t i = 0; i < data.size(); i += 4)
            if (!skipped(a + static_cast<std::uint32_t>(i)))
                std::copy_n(data.begin() + i, 4, area->data.begin() + (a - area->base) + i);
        return statusSuccess;
    }
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::uint32_t word = a + static_cast<std::uint32_t>(i);
        if (skipped(word)) continue;
        // Stops at the first failing word; the words written before it keep their new values.
        if (auto s = writeWord(word, loadBe32(data, i), now)) return s;
    }
    return statusSuccess;
}

}  // namespace camsim
