// The register map and memory of the emulated camera, its control privilege, and its answers to GVCP commands.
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

Registers::Registers(const CameraConfig& config, Faults& faults, Outbox& outbox, StreamSource& stream)
    : config_(config), faults_(faults), outbox_(outbox), stream_(stream) {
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
}

void Registers::setText(std::uint32_t base, const std::string& text) {
    Area* a = findArea(base, 1);
    std::fill(a->data.begin(), a->data.end(), 0);
    storeText(a->data, 0, a->data.size() - 1, text);
}

Registers::Area* Registers::findArea(std::uint32_t address, std::uint32_t count) {
    for (auto& a : areas_)
        if (address >= a.base && std::uint64_t(address) + count <= std::uint64_t(a.base) + a.data.size()) return &a;
    return nullptr;
}

const Registers::Area* Registers::findArea(std::uint32_t address, std::uint32_t count) const {
    return const_cast<Registers*>(this)->findArea(address, count);
}

void Registers::loadDeviceInfo(const DeviceInfo& info) {
    devMacHigh_ = info.macHigh;
    devMacLow_ = info.macLow;
    std::copy(std::begin(info.words), std::end(info.words), devInfoWords_);
    findArea(0xA424, 64)->data = info.a424;
    findArea(0xA500, 16)->data = info.a500;
    findArea(0xA510, 16)->data = info.a510;
}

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

std::string Registers::serial() const { return textOf(findArea(0xA424, 64)->data).substr(0, 15); }

std::string Registers::firstUrlText() const { return textOf(findArea(firstUrl, 512)->data); }

void Registers::applyFlashEffect(const FlashEffect& e) {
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

void Registers::boot() {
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
    if (moved) outbox_.link({LinkAction::SetAddress, ip_, mask_, gateway_});
    persistentIp_ = ip_;
    persistentMask_ = mask_;
    persistentGateway_ = gateway_;

    ccp_ = 0;
    holder_.reset();
    heartbeatMs_ = config_.heartbeatDefaultMs;
    descriptorUpdate_ = 0;
}

void Registers::advance(TimePoint now) {
    if (holder_ && now - holderSeen_ > Ms(heartbeatMs_)) {
        outbox_.log("\"event\":\"privilege-expired\",\"holder\":" + jsonText(endpointText(*holder_)), now);
        holder_.reset();
        ccp_ = 0;
    }
}

std::optional<TimePoint> Registers::nextEvent() const {
    if (holder_) return holderSeen_ + Ms(heartbeatMs_) + Ms(1);
    return std::nullopt;
}

std::uint16_t Registers::readWord(std::uint32_t a, std::uint32_t& v) const {
    if (a % 4) return statusBadAlignment;
    if (const Area* area = findArea(a, 4)) {
        v = loadBe32(area->data, a - area->base);
        return statusSuccess;
    }
    if (a >= regCalibration && a < regCalibration + 256) return v = calibration_[(a - regCalibration) / 4], statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return v = devInfoWords_[i], statusSuccess;
    if (stream_.readRegister(a, v)) return statusSuccess;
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
        if (!area->writable) return statusWriteProtect;
        storeBe32(area->data, a - area->base, v);
        return statusSuccess;
    }
    if (a >= regCalibration && a < regCalibration + 256) return calibration_[(a - regCalibration) / 4] = v, statusSuccess;
    for (int i = 0; i < 6; ++i)
        if (a == deviceInfoRegs[i]) return devInfoWords_[i] = v, statusSuccess;
    if (stream_.writeRegister(a, v, now)) return statusSuccess;
    switch (a) {
        case regHeartbeat:
            if (v == 0) return statusInvalidParameter;
            heartbeatMs_ = std::max<std::uint32_t>(v, 500);  // the standard's smallest timeout
            return statusSuccess;
        case 0x064C: persistentIp_ = v; return statusSuccess;
        case 0x065C: persistentMask_ = v; return statusSuccess;
        case 0x066C: persistentGateway_ = v; return statusSuccess;
        case 0x0944: return statusSuccess;  // timestamp control: latch/reset, nothing to keep
        case regReboot:
            if (!(config_.rebootCapability & 0x10)) return statusInvalidAddress;
            if (v == rebootMagic) {
                // Answer first, then go: the acknowledge must leave before the link drops.
                outbox_.log("\"event\":\"reboot\",\"ms\":" + std::to_string(config_.rebootMs), now);
                unsigned ackLeaves = faults_.gvcpDelayMs + (faults_.pendingAckFirst ? faults_.pendingMs : 0);
                if (onReboot) onReboot(now, ackLeaves);
            }
            return statusSuccess;
        case regDeviceInfoCommit:
            if (v == 1) {
                storedInfo_ = captureDeviceInfo();
                outbox_.log("\"event\":\"device-info-committed\"", now);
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

std::uint16_t Registers::peekRegister(std::uint32_t a, std::uint32_t& v) const { return readWord(a, v); }

std::uint16_t Registers::pokeRegister(std::uint32_t a, std::uint32_t v, TimePoint now) {
    if (a == regCcp) {
        ccp_ = v;
        if (!v) holder_.reset();
        return statusSuccess;
    }
    return writeWord(a, v, now);
}

std::uint16_t Registers::peekMemory(std::uint32_t a, std::uint32_t count, Bytes& out) const {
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

std::uint16_t Registers::pokeMemory(std::uint32_t a, ByteView data, TimePoint now) {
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

std::uint16_t Registers::faultStatus(std::uint32_t address, std::uint32_t count) const {
    for (auto& [a, s] : faults_.errorAddresses)
        if (a >= address && std::uint64_t(a) < std::uint64_t(address) + std::max<std::uint32_t>(count, 1)) return s;
    return statusSuccess;
}

std::uint16_t Registers::accessCheck(Endpoint from, bool write, std::uint32_t address) const {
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

void Registers::sendAck(Endpoint to, std::uint16_t status, std::uint16_t answer, std::uint16_t ackId, const Bytes& payload,
                     TimePoint now, bool broadcast) {
    if (!faults_.answer()) return;
    if (dropShare(faults_.gvcpDrop, dropCounter_)) {
        outbox_.log("\"event\":\"ack-dropped\",\"ack_id\":" + std::to_string(ackId), now);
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
        outbox_.queue({Channel::Gvcp, to, broadcast, build(status, answer, other, payload), due});
    }
    if (faults_.pendingAckFirst) {
        Bytes pl(4, 0);
        storeBe16(pl, 2, static_cast<std::uint16_t>(std::min<unsigned>(faults_.pendingMs, 0xFFFF)));
        outbox_.queue({Channel::Gvcp, to, broadcast, build(statusSuccess, pendingAck, ackId, pl), due});
        due += Ms(faults_.pendingMs);
    }
    Bytes ack = build(status, answer, ackId, payload);
    if (faults_.malformed == "short") ack.resize(4);
    else if (faults_.malformed == "length") storeBe16(ack, 4, static_cast<std::uint16_t>(payload.size() + 4));
    else if (faults_.malformed == "code") storeBe16(ack, 2, static_cast<std::uint16_t>(answer + 0x10));
    else if (faults_.malformed == "oversized") {
        ack.resize(ack.size() + 1024, 0);
        storeBe16(ack, 4, static_cast<std::uint16_t>(ack.size() - 8));
    }
    outbox_.queue({Channel::Gvcp, to, broadcast, std::move(ack), due});
}

void Registers::onDatagram(ByteView b, Endpoint from, TimePoint now) {
    std::string src = ",\"src\":" + jsonText(endpointText(from));
    if (b.size() < 8 || b[0] != gvcpKey) {
        outbox_.log("\"channel\":\"gvcp\"" + src + ",\"cmd\":\"INVALID\",\"bytes\":" + std::to_string(b.size()), now);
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
        outbox_.log(head + extra + ",\"status\":" + hex32(status), now);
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
                outbox_.log(head + extra + ",\"ignored\":\"other MAC\"", now);
                return;
            }
            if (ip == 0) ip = config_.ip, mask = config_.mask, gw = config_.gateway;  // back to the camera's own setting
            ip_ = ip;
            mask_ = mask;
            gateway_ = gw;
            outbox_.link({LinkAction::SetAddress, ip, mask, gw});
            finish(statusSuccess, extra, {}, faults_.broadcastAck);
            return;
        }
        case packetResendCmd: {
            std::string extra;
            stream_.onResend(p, now, extra);
            outbox_.log(head + extra, now);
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

}  // namespace camsim
