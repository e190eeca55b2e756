// The emulated camera's behaviour: what it answers to GVCP, flash-loader and resend datagrams, and its timers.
#include "Camera.h"

#include "Protocol.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

namespace camsim {

using namespace proto;

const char* channelName(Channel c) {
    switch (c) {
        case Channel::Gvcp: return "gvcp";
        case Channel::Srec: return "flash-srec";
        case Channel::Pof: return "flash-pof";
        case Channel::Bin: return "flash-bin";
        case Channel::Stream: return "stream";
    }
    return "?";
}

std::string endpointText(Endpoint e) { return ipText(e.ip) + ":" + std::to_string(e.port); }

namespace {

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"0x%04X\"", v);
    return buf;
}

std::string jsonText(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else o += c;
    }
    return o + "\"";
}

const char* commandName(std::uint16_t cmd) {
    switch (cmd) {
        case discoveryCmd: return "DISCOVERY";
        case forceIpCmd: return "FORCEIP";
        case packetResendCmd: return "PACKETRESEND";
        case readRegCmd: return "READREG";
        case writeRegCmd: return "WRITEREG";
        case readMemCmd: return "READMEM";
        case writeMemCmd: return "WRITEMEM";
    }
    return nullptr;
}

// Registers the camera answers to that hold a plain value nobody else interprets.
constexpr std::uint32_t deviceInfoRegs[6] = {0xA418, 0xA41C, 0xA420, 0xA464, 0xA468, 0xA46C};

std::string textOf(const Bytes& b) {
    std::string s;
    for (auto c : b) {
        if (!c) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

}  // namespace

Camera::Camera(const CameraConfig& config, TimePoint start) : config_(config), faults_(config.faults), start_(start) {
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
    storedInfo_.macHigh = static_cast<std::uint32_t>(config.mac >> 32) & 0xFFFF;
    storedInfo_.macLow = static_cast<std::uint32_t>(config.mac);
    std::copy(std::begin(config.deviceInfoWords), std::end(config.deviceInfoWords), storedInfo_.words);
    storedInfo_.a424 = Bytes(64, 0);
    storeText(storedInfo_.a424, 0, 63, config.serial);
    storedInfo_.a500 = Bytes(16, 0);
    storedInfo_.a510 = Bytes(16, 0);
    for (int i = 0; i < 16; ++i) storedInfo_.a500[i] = static_cast<std::uint8_t>(0x50 + i), storedInfo_.a510[i] = static_cast<std::uint8_t>(0x60 + i);
    std::copy(std::begin(config.calibration), std::end(config.calibration), calibration_);

    // The descriptor and its location survive reboots, as they live in the camera's flash.
    Area* desc = findArea(descriptorBase, 1);
    std::copy(config.xml.begin(), config.xml.end(), desc->data.begin());
    char url[600];
    std::snprintf(url, sizeof url, "Local:%s;%X;%zX", config.xmlFileName.c_str(), descriptorBase, config.xml.size());
    setText(firstUrl, config.firstUrl ? *config.firstUrl : std::string(url));
    boot(start);
    actions_.push_back({LinkAction::Up});
    log_.clear();
}

void Camera::setText(std::uint32_t base, const std::string& text) {
    Area* a = findArea(base, 1);
    std::fill(a->data.begin(), a->data.end(), 0);
    storeText(a->data, 0, a->data.size() - 1, text);
}

Camera::Area* Camera::findArea(std::uint32_t address, std::uint32_t count) {
    for (auto& a : areas_)
        if (address >= a.base && std::uint64_t(address) + count <= std::uint64_t(a.base) + a.data.size()) return &a;
    return nullptr;
}

const Camera::Area* Camera::findArea(std::uint32_t address, std::uint32_t count) const {
    return const_cast<Camera*>(this)->findArea(address, count);
}

void Camera::loadDeviceInfo(const DeviceInfo& info) {
    devMacHigh_ = info.macHigh;
    devMacLow_ = info.macLow;
    std::copy(std::begin(info.words), std::end(info.words), devInfoWords_);
    findArea(0xA424, 64)->data = info.a424;
    findArea(0xA500, 16)->data = info.a500;
    findArea(0xA510, 16)->data = info.a510;
}

Camera::DeviceInfo Camera::captureDeviceInfo() const {
    DeviceInfo info;
    info.macHigh = devMacHigh_;
    info.macLow = devMacLow_;
    std::copy(std::begin(devInfoWords_), std::end(devInfoWords_), info.words);
    info.a424 = findArea(0xA424, 64)->data;
    info.a500 = findArea(0xA500, 16)->data;
    info.a510 = findArea(0xA510, 16)->data;
    return info;
}

std::string Camera::serial() const { return textOf(findArea(0xA424, 64)->data).substr(0, 15); }

void Camera::boot(TimePoint now) {
    // A completed image takes effect now.
    for (int v = 0; v < flashVariantCount; ++v) {
        if (!effectPending_[v]) continue;
        effectPending_[v] = false;
        const FlashEffect& e = config_.flashEffect[v];
        if (e.eraseDeviceInfo) {
            storedInfo_ = DeviceInfo{};
            storedInfo_.a424 = Bytes(64, 0);
            storedInfo_.a500 = Bytes(16, 0);
            storedInfo_.a510 = Bytes(16, 0);
        }
        if (e.eraseCalibration) std::fill(std::begin(calibration_), std::end(calibration_), 0);
        if (e.firmwareName) firmwareName_ = *e.firmwareName;
        if (e.deviceVersion) deviceVersion_ = *e.deviceVersion;
        if (e.modelName) model_ = *e.modelName;
    }
    loadDeviceInfo(storedInfo_);
    std::uint64_t mac = (std::uint64_t(storedInfo_.macHigh & 0xFFFF) << 32) | storedInfo_.macLow;
    // Without device information the camera comes up with the factory placeholder address.
    mac_ = mac ? mac : placeholderMac;
    setText(0x0048, config_.manufacturer);
    setText(0x0068, model_);
    setText(0x0088, deviceVersion_);
    setText(0x00A8, config_.manufacturerInfo);
    setText(0x00D8, serial());
    setText(0x00E8, config_.userName);
    setText(firmwareNameArea, firmwareName_);

    // A forced address does not survive a restart: the camera comes back with its configured one.
    bool moved = ip_ != config_.ip || mask_ != config_.mask || gateway_ != config_.gateway;
    ip_ = config_.ip;
    mask_ = config_.mask;
    gateway_ = config_.gateway;
    if (moved) actions_.push_back({LinkAction::SetAddress, ip_, mask_, gateway_});
    persistentIp_ = ip_;
    persistentMask_ = mask_;
    persistentGateway_ = gateway_;

    ccp_ = 0;
    holder_.reset();
    heartbeatMs_ = config_.heartbeatDefaultMs;
    descriptorUpdate_ = 0;
    streamPort_ = 0;
    streamPacketSize_ = config_.streamPacketSize;
    streamDest_ = 0;
    stream_.reset();
    for (auto& f : flash_) {
        Bytes keep = std::move(f.stored);
        f = FlashLoader{};
        f.stored = std::move(keep);
    }
    power_ = Power::On;
    bootAt_.reset();
    addLog("\"event\":\"boot\",\"mac\":" + jsonText(macText(mac_)) + ",\"ip\":" + jsonText(ipText(ip_)), now);
}

void Camera::powerOff(TimePoint now) {
    if (power_ == Power::Off && !bootAt_) return;
    power_ = Power::Off;
    bootAt_.reset();
    shutdownAt_.reset();
    out_.clear();
    stream_.reset();
    actions_.push_back({LinkAction::Down});
    addLog("\"event\":\"power-off\"", now);
}

void Camera::powerOn(TimePoint now) {
    if (power_ == Power::On) return;
    addLog("\"event\":\"power-on\"", now);
    boot(now);
    actions_.push_back({LinkAction::Up});
}

void Camera::powerCycle(TimePoint now, unsigned offMs) {
    powerOff(now);
    bootAt_ = now + Ms(offMs);
}

void Camera::reboot(TimePoint now) {
    if (power_ != Power::On) return;
    addLog("\"event\":\"reboot\",\"ms\":" + std::to_string(config_.rebootMs), now);
    powerCycle(now, config_.rebootMs);
}

void Camera::addLog(const std::string& json, TimePoint now) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", std::chrono::duration<double, std::milli>(now - start_).count());
    log_.push_back("{\"t_ms\":" + std::string(t) + ",\"camera\":" + jsonText(config_.name) + "," + json + "}");
    // Keep memory bounded on long runs; the line numbers stay stable through logBase_.
    if (log_.size() > 200000) log_.pop_front(), ++logBase_;
}

bool Camera::dropShare(double share, unsigned& counter) {
    // Evenly spread: with share 0.5 every second reply goes missing, with 1 every reply.
    unsigned n = counter++;
    return static_cast<unsigned long>((n + 1) * share) > static_cast<unsigned long>(n * share);
}

void Camera::queue(Outgoing o) { out_.push_back(std::move(o)); }

void Camera::expirePrivilege(TimePoint now) {
    if (holder_ && now - holderSeen_ > Ms(heartbeatMs_)) {
        addLog("\"event\":\"privilege-expired\",\"holder\":" + jsonText(endpointText(*holder_)), now);
        holder_.reset();
        ccp_ = 0;
    }
}

void Camera::onDatagram(Channel channel, ByteView bytes, Endpoint from, TimePoint now) {
    if (power_ != Power::On || shutdownAt_) return;  // a camera that is off hears nothing
    advance(now);
    if (power_ != Power::On) return;
    if (channel == Channel::Gvcp) handleGvcp(bytes, from, now);
    else if (channel != Channel::Stream) handleFlash(channel, bytes, from, now);
}

void Camera::advance(TimePoint now) {
    if (shutdownAt_ && now >= *shutdownAt_) {
        shutdownAt_.reset();
        power_ = Power::Off;
        out_.clear();
        stream_.reset();
        actions_.push_back({LinkAction::Down});
    }
    if (bootAt_ && now >= *bootAt_) {
        boot(now);
        actions_.push_back({LinkAction::Up});
    }
    if (power_ != Power::On) return;
    expirePrivilege(now);
    for (int v = 0; v < flashVariantCount; ++v) {
        auto& f = flash_[v];
        if (f.state == FlashState::Programming && !faults_.neverComplete && now >= f.completeAt) {
            f.state = FlashState::Done;
            f.stored = f.image;
            effectPending_[v] = true;
            addLog(std::string("\"event\":\"flash-complete\",\"variant\":\"") + flashVariantName(FlashVariant(v)) +
                       "\",\"bytes\":" + std::to_string(f.stored.size()),
                   now);
        }
    }
    while (stream_ && stream_->framesLeft && now >= stream_->nextFrame) sendFrame(now);
}

std::optional<TimePoint> Camera::nextEvent() const {
    std::optional<TimePoint> t;
    auto consider = [&](TimePoint c) { if (!t || c < *t) t = c; };
    for (auto& o : out_) consider(o.due);
    if (bootAt_) consider(*bootAt_);
    if (shutdownAt_) consider(*shutdownAt_);
    if (power_ == Power::On) {
        if (holder_) consider(holderSeen_ + Ms(heartbeatMs_) + Ms(1));
        for (auto& f : flash_)
            if (f.state == FlashState::Programming && !faults_.neverComplete) consider(f.completeAt);
        if (stream_ && stream_->framesLeft) consider(stream_->nextFrame);
    }
    return t;
}

std::vector<Outgoing> Camera::takeDue(TimePoint now) {
    std::vector<Outgoing> due, later;
    for (auto& o : out_) (o.due <= now ? due : later).push_back(std::move(o));
    out_ = std::move(later);
    std::stable_sort(due.begin(), due.end(), [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
    return due;
}

std::vector<LinkAction> Camera::takeLinkActions() { return std::exchange(actions_, {}); }

// ---- registers and memory ----

std::uint16_t Camera::readWord(std::uint32_t a, std::uint32_t& v) const {
    if (a % 4) return statusBadAlignment;
    if (const Area* area = findArea(a, 4)) {
        v = loadBe32(area->data, a - area->base);
        return statusSuccess;
    }
    if (a >= regCalibration && a < regCalibration + 256) return v = calibration_[(a - regCalibration) / 4], statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return v = devInfoWords_[i], statusSuccess;
    switch (a) {
        case 0x0000: v = 0x00010002; break;  // GigE Vision 1.2
        case 0x0004: v = 0x80000000; break;  // big-endian registers, transmitter
        case 0x0008: v = static_cast<std::uint32_t>(mac_ >> 32) & 0xFFFF; break;
        case 0x000C: v = static_cast<std::uint32_t>(mac_); break;
        case 0x0010: v = 0x00000007; break;  // persistent IP, DHCP, link-local supported
        case 0x0014: v = 0x00000005; break;  // persistent IP and link-local in use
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
        case regHeartbeat: v = heartbeatMs_; break;
        case 0x093C: v = 0; break;
        case 0x0940: v = 1000000000; break;
        case regCcp: v = ccp_; break;
        case 0x0D00: v = streamPort_; break;
        case 0x0D04: v = streamPacketSize_; break;
        case 0x0D08: v = streamDelay_; break;
        case 0x0D18: v = streamDest_; break;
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

std::uint16_t Camera::writeWord(std::uint32_t a, std::uint32_t v, TimePoint now) {
    if (a % 4) return statusBadAlignment;
    if (Area* area = findArea(a, 4)) {
        if (!area->writable) return statusWriteProtect;
        storeBe32(area->data, a - area->base, v);
        return statusSuccess;
    }
    if (a >= regCalibration && a < regCalibration + 256) return calibration_[(a - regCalibration) / 4] = v, statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return devInfoWords_[i] = v, statusSuccess;
    switch (a) {
        case regHeartbeat:
            if (v == 0) return statusInvalidParameter;
            heartbeatMs_ = std::max<std::uint32_t>(v, 500);  // the standard's smallest timeout
            return statusSuccess;
        case 0x064C: persistentIp_ = v; return statusSuccess;
        case 0x065C: persistentMask_ = v; return statusSuccess;
        case 0x066C: persistentGateway_ = v; return statusSuccess;
        case 0x0944: return statusSuccess;  // timestamp control: latch/reset, nothing to keep
        case 0x0D00: streamPort_ = v; return statusSuccess;
        case 0x0D04: streamPacketSize_ = v; return statusSuccess;
        case 0x0D08: streamDelay_ = v; return statusSuccess;
        case 0x0D18: streamDest_ = v; return statusSuccess;
        case regReboot:
            if (!(config_.rebootCapability & 0x10)) return statusInvalidAddress;
            if (v == rebootMagic) {
                // Answer first, then go: the acknowledge must leave before the link drops.
                addLog("\"event\":\"reboot\",\"ms\":" + std::to_string(config_.rebootMs), now);
                unsigned ackLeaves = faults_.gvcpDelayMs + (faults_.pendingAckFirst ? faults_.pendingMs : 0);
                shutdownAt_ = now + Ms(std::max<unsigned>(ackLeaves, 20) + 5);
                bootAt_ = *shutdownAt_ + Ms(config_.rebootMs);
            }
            return statusSuccess;
        case regDeviceInfoCommit:
            if (v == 1) {
                storedInfo_ = captureDeviceInfo();
                addLog("\"event\":\"device-info-committed\"", now);
            }
            return statusSuccess;
        case regDescriptorUpdate: descriptorUpdate_ = v; return statusSuccess;
        case 0xA410: devMacHigh_ = v & 0xFFFF; return statusSuccess;
        case 0xA414: devMacLow_ = v; return statusSuccess;
        default: break;
    }
    std::uint32_t dummy;
    return readWord(a, dummy) == statusSuccess ? statusWriteProtect : statusInvalidAddress;
}

std::uint16_t Camera::peekRegister(std::uint32_t a, std::uint32_t& v) const { return readWord(a, v); }

std::uint16_t Camera::pokeRegister(std::uint32_t a, std::uint32_t v, TimePoint now) {
    if (a == regCcp) {
        ccp_ = v;
        if (!v) holder_.reset();
        return statusSuccess;
    }
    return writeWord(a, v, now);
}

std::uint16_t Camera::peekMemory(std::uint32_t a, std::uint32_t count, Bytes& out) const {
    out.clear();
    if (a % 4 || count % 4) return statusBadAlignment;
    if (const Area* area = findArea(a, count)) {
        out.assign(area->data.begin() + (a - area->base), area->data.begin() + (a - area->base) + count);
        return statusSuccess;
    }
    for (std::uint32_t i = 0; i < count; i += 4) {
        std::uint32_t v;
        if (auto s = readWord(a + i, v)) return out.clear(), s;
        out.resize(out.size() + 4);
        storeBe32(out, out.size() - 4, v);
    }
    return statusSuccess;
}

std::uint16_t Camera::pokeMemory(std::uint32_t a, ByteView data, TimePoint now) {
    if (a % 4 || data.size() % 4) return statusBadAlignment;
    if (Area* area = findArea(a, static_cast<std::uint32_t>(data.size()))) {
        if (!area->writable) return statusWriteProtect;
        std::copy(data.begin(), data.end(), area->data.begin() + (a - area->base));
        return statusSuccess;
    }
    for (std::size_t i = 0; i < data.size(); i += 4)
        if (auto s = writeWord(a + static_cast<std::uint32_t>(i), loadBe32(data, i), now)) return s;
    return statusSuccess;
}

std::uint16_t Camera::faultStatus(std::uint32_t address, std::uint32_t count) const {
    for (auto& [a, s] : faults_.errorAddresses)
        if (a >= address && std::uint64_t(a) < std::uint64_t(address) + std::max<std::uint32_t>(count, 1)) return s;
    return statusSuccess;
}

std::uint16_t Camera::accessCheck(Endpoint from, bool write, std::uint32_t address) const {
    bool holder = holder_ && *holder_ == from;
    if (holder) return statusSuccess;
    // With exclusive access (CCP bit 0) nobody else may even read; without privilege nobody may write,
    // except the CCP register itself, which is how control is taken.
    if (holder_ && (ccp_ & 1)) return statusAccessDenied;
    if (write && address != regCcp) return statusAccessDenied;
    if (write && holder_) return statusAccessDenied;
    return statusSuccess;
}

// ---- GVCP ----

void Camera::sendAck(Endpoint to, std::uint16_t status, std::uint16_t answer, std::uint16_t ackId, const Bytes& payload,
                     TimePoint now, bool broadcast) {
    if (faults_.silent) return;
    if (dropShare(faults_.gvcpDrop, gvcpDropCounter_)) {
        addLog("\"event\":\"ack-dropped\",\"ack_id\":" + std::to_string(ackId), now);
        return;
    }
    TimePoint due = now + Ms(faults_.gvcpDelayMs);
    auto build = [&](std::uint16_t st, std::uint16_t code, std::uint16_t id, const Bytes& pl) {
        Bytes b(8 + pl.size(), 0);
        storeBe16(b, 0, st);
        storeBe16(b, 2, code);
        storeBe16(b, 4, static_cast<std::uint16_t>(pl.size()));
        storeBe16(b, 6, id);
        std::copy(pl.begin(), pl.end(), b.begin() + 8);
        return b;
    };
    if (faults_.wrongAckIdFirst) {
        std::uint16_t other = static_cast<std::uint16_t>(ackId + 0x4000);
        if (!other) other = 1;
        queue({Channel::Gvcp, to, broadcast, build(status, answer, other, payload), due});
    }
    if (faults_.pendingAckFirst) {
        Bytes pl(4, 0);
        storeBe16(pl, 2, static_cast<std::uint16_t>(std::min<unsigned>(faults_.pendingMs, 0xFFFF)));
        queue({Channel::Gvcp, to, broadcast, build(statusSuccess, pendingAck, ackId, pl), due});
        due += Ms(faults_.pendingMs);
    }
    Bytes ack = build(status, answer, ackId, payload);
    if (faults_.malformed == "short") ack.resize(4);
    else if (faults_.malformed == "length") storeBe16(ack, 4, static_cast<std::uint16_t>(payload.size() + 4));
    else if (faults_.malformed == "code") storeBe16(ack, 2, static_cast<std::uint16_t>(answer + 0x10));
    queue({Channel::Gvcp, to, broadcast, std::move(ack), due});
}

void Camera::handleGvcp(ByteView b, Endpoint from, TimePoint now) {
    std::string src = ",\"src\":" + jsonText(endpointText(from));
    if (b.size() < 8 || b[0] != gvcpKey) {
        addLog("\"channel\":\"gvcp\"" + src + ",\"cmd\":\"INVALID\",\"bytes\":" + std::to_string(b.size()), now);
        return;  // not a GVCP command: a camera stays quiet
    }
    std::uint8_t flags = b[1];
    std::uint16_t cmd = loadBe16(b, 2), length = loadBe16(b, 4), reqId = loadBe16(b, 6);
    bool wantAck = flags & flagAckRequired;
    const char* name = commandName(cmd);
    std::string head = "\"channel\":\"gvcp\"" + src + ",\"cmd\":" + (name ? jsonText(name) : hex32(cmd)) +
                       ",\"req_id\":" + std::to_string(reqId) + ",\"flags\":" + std::to_string(flags);
    if (holder_ && *holder_ == from) holderSeen_ = now;

    auto finish = [&](std::uint16_t status, const std::string& extra, const Bytes& payload, bool broadcast = false) {
        addLog(head + extra + ",\"status\":" + hex32(status), now);
        if (wantAck) sendAck(from, status, static_cast<std::uint16_t>(cmd + 1), reqId, payload, now, broadcast);
    };
    if (std::size_t(length) + 8 != b.size() || length > maxGvcpPayload) {
        finish(statusInvalidHeader, ",\"length\":" + std::to_string(length) + ",\"bytes\":" + std::to_string(b.size()), {});
        return;
    }
    ByteView p = b.subspan(8);

    switch (cmd) {
        case discoveryCmd: {
            Bytes ack(248, 0);
            storeBe32(ack, 0, 0x00010002);
            storeBe32(ack, 4, 0x80000000);
            storeBe16(ack, 10, static_cast<std::uint16_t>(mac_ >> 32));
            storeBe32(ack, 12, static_cast<std::uint32_t>(mac_));
            storeBe32(ack, 16, 0x00000007);
            storeBe32(ack, 20, 0x00000005);
            storeBe32(ack, 36, ip_);
            storeBe32(ack, 52, mask_);
            storeBe32(ack, 68, gateway_);
            for (auto [base, off, width] : {std::tuple{0x0048u, 72u, 32u}, {0x0068u, 104u, 32u}, {0x0088u, 136u, 32u},
                                            {0x00A8u, 168u, 48u}, {0x00D8u, 216u, 16u}, {0x00E8u, 232u, 16u}}) {
                const Area* a = findArea(base, width);
                std::copy(a->data.begin(), a->data.begin() + width, ack.begin() + off);
                ack[off + width - 1] = 0;  // every text ends inside its field
            }
            finish(statusSuccess, "", ack, faults_.broadcastAck);
            return;
        }
        case forceIpCmd: {
            if (p.size() < 56) return finish(statusInvalidParameter, "", {});
            std::uint64_t mac = (std::uint64_t(loadBe16(p, 2)) << 32) | loadBe32(p, 4);
            std::uint32_t ip = loadBe32(p, 20), mask = loadBe32(p, 36), gw = loadBe32(p, 52);
            std::string extra = ",\"mac\":" + jsonText(macText(mac)) + ",\"ip\":" + jsonText(ipText(ip)) +
                                ",\"mask\":" + jsonText(ipText(mask)) + ",\"gateway\":" + jsonText(ipText(gw));
            if (mac != mac_) {
                // Meant for another device: no answer.
                addLog(head + extra + ",\"ignored\":\"other MAC\"", now);
                return;
            }
            if (ip == 0) ip = config_.ip, mask = config_.mask, gw = config_.gateway;  // back to the camera's own setting
            ip_ = ip;
            mask_ = mask;
            gateway_ = gw;
            actions_.push_back({LinkAction::SetAddress, ip, mask, gw});
            finish(statusSuccess, extra, {}, faults_.broadcastAck);
            return;
        }
        case packetResendCmd: {
            std::string extra;
            handleResend(p, now, extra);
            addLog(head + extra, now);
            return;  // resend requests are answered by stream packets, never by an acknowledge
        }
        case readRegCmd: {
            std::string addrs = ",\"addresses\":[";
            Bytes ack;
            std::uint16_t status = p.empty() || p.size() % 4 ? statusInvalidParameter : statusSuccess;
            for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
                std::uint32_t a = loadBe32(p, i), v = 0;
                addrs += (i ? "," : "") + hex32(a);
                if (status) continue;
                status = accessCheck(from, false, a);
                if (!status) status = faultStatus(a, 4);
                if (!status) status = readWord(a, v);
                if (status) continue;
                ack.resize(ack.size() + 4);
                storeBe32(ack, ack.size() - 4, v);
            }
            finish(status, addrs + "]", ack);
            return;
        }
        case writeRegCmd: {
            std::string addrs = ",\"addresses\":[", values = ",\"values\":[";
            std::uint16_t status = p.empty() || p.size() % 8 ? statusInvalidParameter : statusSuccess;
            std::uint16_t done = 0;
            for (std::size_t i = 0; i + 8 <= p.size(); i += 8) {
                std::uint32_t a = loadBe32(p, i), v = loadBe32(p, i + 4);
                addrs += (i ? "," : "") + hex32(a);
                values += (i ? "," : "") + hex32(v);
                if (status) continue;
                status = accessCheck(from, true, a);
                if (!status) status = faultStatus(a, 4);
                if (!status && a == regCcp) {
                    if (v) {
                        holder_ = from;
                        holderSeen_ = now;
                        ccp_ = v;
                    } else {
                        holder_.reset();
                        ccp_ = 0;
                    }
                } else if (!status) {
                    status = writeWord(a, v, now);
                }
                if (!status) ++done;
            }
            Bytes ack(4, 0);
            storeBe16(ack, 2, done);  // index: how many writes were carried out
            finish(status, addrs + "]" + values + "]", ack);
            return;
        }
        case readMemCmd: {
            if (p.size() != 8) return finish(statusInvalidParameter, "", {});
            std::uint32_t a = loadBe32(p, 0), count = loadBe16(p, 6);
            std::string extra = ",\"address\":" + hex32(a) + ",\"count\":" + std::to_string(count);
            std::uint16_t status = count == 0 || count > maxMemCount ? statusInvalidParameter : statusSuccess;
            if (!status) status = accessCheck(from, false, a);
            if (!status) status = faultStatus(a, count);
            Bytes data;
            if (!status) status = peekMemory(a, count, data);
            Bytes ack;
            if (!status) {
                ack.resize(4 + data.size());
                storeBe32(ack, 0, a);
                std::copy(data.begin(), data.end(), ack.begin() + 4);
            }
            finish(status, extra, ack);
            return;
        }
        case writeMemCmd: {
            if (p.size() < 8) return finish(statusInvalidParameter, "", {});
            std::uint32_t a = loadBe32(p, 0), count = static_cast<std::uint32_t>(p.size() - 4);
            std::string extra = ",\"address\":" + hex32(a) + ",\"count\":" + std::to_string(count);
            std::uint16_t status = accessCheck(from, true, a);
            if (!status) status = faultStatus(a, count);
            if (!status) status = pokeMemory(a, p.subspan(4), now);
            Bytes ack(4, 0);
            if (!status) storeBe16(ack, 2, static_cast<std::uint16_t>(count));
            finish(status, extra, ack);
            return;
        }
        default:
            finish(statusNotImplemented, "", {});
            return;
    }
}

// ---- flash loader ----

void Camera::handleFlash(Channel channel, ByteView b, Endpoint from, TimePoint now) {
    int v = channel == Channel::Srec ? 0 : channel == Channel::Pof ? 1 : 2;
    FlashLoader& f = flash_[v];
    bool bin = channel == Channel::Bin;
    std::string head = std::string("\"channel\":\"") + channelName(channel) + "\",\"src\":" + jsonText(endpointText(from));
    std::uint32_t command = b.size() >= 8 ? loadLe32(b, 4) : 0, seq = b.size() >= 12 ? loadLe32(b, 8) : 0;

    // The 8704/8706 loaders reply only to what they accept, to the sender's address at a fixed port;
    // the 2200 loader replies to the sending port and carries its verdict in the status word.
    auto reply = [&](std::uint32_t status, const std::string& what) {
        addLog(head + what + ",\"reply_status\":" + std::to_string(std::int32_t(status)), now);
        if (!bin && status != flashStatusAccepted && status != flashStatusComplete) return;
        if (dropShare(faults_.flashDrop, flashDropCounter_)) {
            addLog(head + ",\"event\":\"reply-dropped\"", now);
            return;
        }
        Bytes r(12, 0);
        storeLe32(r, 0, flashMagic);
        storeLe32(r, 4, command);
        storeLe32(r, 8, status);
        Endpoint to = from;
        if (channel == Channel::Srec) to.port = srecReplyPort;
        if (channel == Channel::Pof) to.port = pofReplyPort;
        queue({channel, to, false, std::move(r), now + Ms(faults_.flashDelayMs)});
        ++f.replies;
    };

    if (b.size() < 16 || loadLe32(b, 0) != flashMagic || loadLe32(b, 12) != b.size() - 16 || command < 1 || command > 3)
        return reply(flashStatusBadRequest, ",\"cmd\":\"invalid\",\"bytes\":" + std::to_string(b.size()));
    std::string seqText = ",\"seq\":" + std::to_string(seq);
    // Sequence: the 8704/8706 loaders expect 0 throughout; the 2200 loader expects a counter that never goes back
    // within one image (a resent request repeats its number).
    if (!bin && seq != 0) return reply(flashStatusBadSequence, ",\"cmd\":" + std::to_string(command) + seqText);
    if (bin && f.state != FlashState::Idle && command != flashBegin && seq < f.lastSequence)
        return reply(flashStatusBadSequence, ",\"cmd\":" + std::to_string(command) + seqText);
    ByteView p = b.subspan(16);

    if (command == flashBegin) {
        std::string what = ",\"cmd\":\"begin\"" + seqText;
        if (p.size() != 8 || loadLe32(p, 0) != flashBeginWord || loadLe32(p, 4) > maxFlashImage)
            return reply(flashStatusBadRequest, what);
        f.state = FlashState::Receiving;
        f.imageLength = loadLe32(p, 4);
        f.image.clear();
        f.image.reserve(f.imageLength);
        f.nextOffset = 0;
        f.haveChunk = false;
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what + ",\"length\":" + std::to_string(f.imageLength));
    }
    if (command == flashData) {
        if (p.size() != 520) return reply(flashStatusBadRequest, ",\"cmd\":\"data\"" + seqText);
        std::uint32_t offset = loadLe32(p, 0), chunk = loadLe32(p, 4);
        std::string what = ",\"cmd\":\"data\"" + seqText + ",\"offset\":" + std::to_string(offset) +
                           ",\"length\":" + std::to_string(chunk);
        if (f.state != FlashState::Receiving || chunk == 0 || chunk > 512 ||
            std::uint64_t(offset) + chunk > f.imageLength || (chunk < 512 && offset + chunk != f.imageLength))
            return reply(flashStatusBadOffset, what);
        if (offset == f.nextOffset) {
            f.image.insert(f.image.end(), p.begin() + 8, p.begin() + 8 + chunk);
            f.lastOffset = offset;
            f.nextOffset += chunk;
            f.haveChunk = true;
        } else if (!(f.haveChunk && offset == f.lastOffset)) {
            // Only the next chunk, or the last one again (its reply was lost), is welcome.
            return reply(flashStatusBadOffset, what);
        }
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what);
    }
    // End, then polls for completion.
    std::string what = ",\"cmd\":\"end\"" + seqText;
    if (!p.empty()) return reply(flashStatusBadRequest, what);
    if (f.state == FlashState::Receiving) {
        if (f.nextOffset != f.imageLength) return reply(flashStatusBadOffset, what);
        f.state = FlashState::Programming;
        f.completeAt = now + Ms(config_.programmingMs);
        f.lastSequence = seq;
        return reply(flashStatusAccepted, what);
    }
    if (f.state == FlashState::Programming) {
        f.lastSequence = seq;
        if (bin) return reply(flashStatusProgramming, what);
        addLog(head + what + ",\"event\":\"busy\"", now);  // still programming: no reply tells the sender so
        return;
    }
    if (f.state == FlashState::Done) {
        f.lastSequence = seq;
        return reply(flashStatusComplete, what);
    }
    return reply(flashStatusBadOffset, what);
}

// ---- stream source ----

std::string Camera::startStream(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize,
                                unsigned intervalMs, unsigned lossEvery, TimePoint now) {
    if (power_ != Power::On) return "camera is off";
    if (packetSize < 64 || packetSize > 9000) return "packet size must lie between 64 and 9000";
    if (frameSize == 0 || frameSize > (16u << 20)) return "frame size must lie between 1 and 16 MiB";
    Stream s;
    s.to = to;
    s.framesLeft = frames;
    s.frameSize = frameSize;
    s.packetSize = packetSize;
    s.intervalMs = intervalMs;
    s.lossEvery = lossEvery;
    s.nextFrame = now;
    if (stream_) s.nextBlock = stream_->nextBlock;
    stream_ = std::move(s);
    addLog("\"event\":\"stream-start\",\"to\":" + jsonText(endpointText(to)) + ",\"frames\":" + std::to_string(frames) +
               ",\"size\":" + std::to_string(frameSize) + ",\"packet_size\":" + std::to_string(packetSize),
           now);
    return {};
}

void Camera::sendFrame(TimePoint now) {
    Stream& s = *stream_;
    std::uint16_t block = s.nextBlock;
    s.nextBlock = static_cast<std::uint16_t>(s.nextBlock + 1);
    if (!s.nextBlock) s.nextBlock = 1;  // block id 0 marks test packets
    unsigned payload = s.packetSize - 36;
    unsigned dataPackets = (s.frameSize + payload - 1) / payload;
    SentFrame frame{block, {}};
    auto header = [&](std::uint8_t format, std::uint32_t packetId, std::size_t size) {
        Bytes b(8 + size, 0);
        storeBe16(b, 2, block);
        b[4] = format;
        b[5] = static_cast<std::uint8_t>(packetId >> 16);
        b[6] = static_cast<std::uint8_t>(packetId >> 8);
        b[7] = static_cast<std::uint8_t>(packetId);
        return b;
    };
    std::uint64_t ts = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    Bytes leader = header(gvspLeader, 0, 36);
    storeBe16(leader, 10, 0x0001);  // payload type: image
    storeBe32(leader, 12, static_cast<std::uint32_t>(ts >> 32));
    storeBe32(leader, 16, static_cast<std::uint32_t>(ts));
    storeBe32(leader, 20, 0x01080001);  // Mono8
    storeBe32(leader, 24, s.frameSize);
    storeBe32(leader, 28, 1);
    frame.packets.push_back(std::move(leader));
    for (unsigned k = 0; k < dataPackets; ++k) {
        unsigned size = std::min(payload, s.frameSize - k * payload);
        Bytes d = header(gvspData, k + 1, size);
        for (unsigned i = 0; i < size; ++i) d[8 + i] = static_cast<std::uint8_t>(block + k * payload + i);
        frame.packets.push_back(std::move(d));
    }
    Bytes trailer = header(gvspTrailer, dataPackets + 1, 8);
    storeBe16(trailer, 10, 0x0001);
    storeBe32(trailer, 12, 1);
    frame.packets.push_back(std::move(trailer));
    for (std::size_t i = 0; i < frame.packets.size(); ++i) {
        bool data = i > 0 && i + 1 < frame.packets.size();
        if (data && s.lossEvery && ++s.dataCount % s.lossEvery == 0) continue;  // held back until asked for
        queue({Channel::Stream, s.to, false, frame.packets[i], now});
    }
    s.history.push_back(std::move(frame));
    // Frames kept for resend requests: the last 16, and no more than 64 MiB of them.
    while (s.history.size() > 16 || (s.history.size() > 1 && s.history.size() * std::size_t(s.frameSize) > (64u << 20)))
        s.history.pop_front();
    --s.framesLeft;
    s.nextFrame = now + Ms(s.intervalMs);
}

void Camera::handleResend(ByteView p, TimePoint now, std::string& extra) {
    if (p.size() < 12) {
        extra = ",\"error\":\"short\"";
        return;
    }
    std::uint16_t block = loadBe16(p, 2);
    std::uint32_t first = loadBe32(p, 4), last = loadBe32(p, 8);
    extra = ",\"block_id\":" + std::to_string(block) + ",\"first\":" + std::to_string(first) +
            ",\"last\":" + std::to_string(last);
    if (!stream_) return;
    for (auto& f : stream_->history) {
        if (f.blockId != block) continue;
        unsigned sent = 0;
        for (std::uint32_t id = first; id <= last && id < f.packets.size() && sent < 100000; ++id, ++sent)
            queue({Channel::Stream, stream_->to, false, f.packets[id], now});
        extra += ",\"resent\":" + std::to_string(sent);
        return;
    }
    extra += ",\"resent\":0";
}

std::string Camera::stateText(TimePoint now) const {
    std::ostringstream o;
    o << "name=" << config_.name << "\n";
    o << "power=" << (power_ == Power::On ? (shutdownAt_ ? "rebooting" : "on") : (bootAt_ ? "rebooting" : "off")) << "\n";
    o << "mac=" << macText(mac_) << "\n";
    o << "ip=" << ipText(ip_) << "\nmask=" << ipText(mask_) << "\ngateway=" << ipText(gateway_) << "\n";
    o << "model=" << model_ << "\nserial=" << serial() << "\nfirmware_name=" << firmwareName_
      << "\ndevice_version=" << deviceVersion_ << "\n";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%X", ccp_);
    o << "ccp=" << buf << "\nccp_holder=" << (holder_ ? endpointText(*holder_) : std::string("none")) << "\n";
    o << "heartbeat_ms=" << heartbeatMs_ << "\n";
    if (holder_) o << "ccp_idle_ms=" << std::chrono::duration_cast<Ms>(now - holderSeen_).count() << "\n";
    const char* states[] = {"idle", "receiving", "programming", "complete"};
    for (int v = 0; v < flashVariantCount; ++v)
        o << "flash_" << flashVariantName(FlashVariant(v)) << "=" << states[int(flash_[v].state)]
          << " stored=" << flash_[v].stored.size() << " received=" << flash_[v].image.size()
          << " pending_effect=" << effectPending_[v] << "\n";
    o << "first_url=" << textOf(findArea(firstUrl, 512)->data) << "\n";
    o << "faults=" << describeFaults(faults_) << "\n";
    return o.str();
}

}  // namespace camsim
