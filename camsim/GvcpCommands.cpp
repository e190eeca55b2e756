// The camera's answers to GVCP commands: who may do what, the faults that lose, delay, double or garble an
// acknowledge, and the writes that fail or are lost.
#include "Registers.h"

#include "Protocol.h"
#include "StreamSource.h"

#include <algorithm>
#include <string_view>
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

// The kind whose answer faults apply to a command's acknowledge; none for commands the camera does not know.
std::optional<AnswerKind> answerKind(std::uint16_t cmd, Delivery delivery) {
    switch (cmd) {
        case discoveryCmd: return delivery == Delivery::Broadcast ? AnswerKind::Discovery : AnswerKind::Probe;
        case forceIpCmd: return AnswerKind::ForceIp;
        case readRegCmd: return AnswerKind::ReadReg;
        case writeRegCmd: return AnswerKind::WriteReg;
        case readMemCmd: return AnswerKind::ReadMem;
        case writeMemCmd: return AnswerKind::WriteMem;
    }
    return std::nullopt;
}

}  // namespace

// Returns the status of the first configured error address that falls inside [address, address +
// count). A count of 0 is treated as 1, so the start address is still checked, and the 64-bit sum
// keeps a range near 0xFFFFFFFF from wrapping. Example: address 0x100 with count 8 matches error
// addresses 0x100 through 0x107.
std::uint16_t Registers::faultStatus(std::uint32_t address, std::uint32_t count) const {
    for (auto& [a, s] : faults_.errorAddresses)
        if (a >= address && std::uint64_t(a) < std::uint64_t(address) + std::max<std::uint32_t>(count, 1)) return s;
    return statusSuccess;
}

void Registers::sendAck(std::optional<AnswerKind> kind, Endpoint to, std::uint16_t status, std::uint16_t answer,
                        std::uint16_t ackId, const Bytes& payload, TimePoint now, bool broadcast) {
    AnswerFate fate;
    if (kind) fate = faults_.fate(*kind);
    else if (!faults_.answer()) fate.dropped = "silent";
    // The GVCP drop share is consulted only when the fate kept the ack, so dropCounter_ advances
    // only for those acks.
    if (!fate.dropped && dropShare(faults_.gvcpDrop, dropCounter_)) fate.dropped = "gvcp_drop";
    if (fate.dropped) {
        if (std::string_view(fate.dropped) != "silent")
            outbox_.log("\"event\":\"ack-dropped\",\"ack_id\":" + std::to_string(ackId) + ",\"kind\":\"" +
                            (kind ? answerKindName(*kind) : "other") + "\",\"why\":\"" + fate.dropped + "\"",
                        now);
        return;
    }
    // The global GVCP delay and the per-kind delay add up; the pending ack and the doubled ack
    // below count from this time.
    TimePoint due = now + Ms(faults_.gvcpDelayMs + fate.delayMs);
    auto build = [&](std::uint16_t st, std::uint16_t code, std::uint16_t id, const Bytes& pl) {
        Bytes b(8 + pl.size(), 0);
        storeBe16(b, 0, st);
        storeBe16(b, 2, code);
        storeBe16(b, 4, static_cast<std::uint16_t>(pl.size()));
        storeBe16(b, 6, id);
        std::copy(pl.begin(), pl.end(), b.begin() + 8);
        return b;
    };
    // An extra ack with a shifted id goes out first. Example: ackId 0x1234 gives 0x5234; 0xC000
    // wraps to 0, which is replaced by 1.
    if (faults_.wrongAckIdFirst) {
        std::uint16_t other = static_cast<std::uint16_t>(ackId + 0x4000);
        if (!other) other = 1;
        outbox_.queue({Channel::Gvcp, to, broadcast, build(status, answer, other, payload), due});
    }
    // The pending ack carries its wait in payload bytes 2–3, capped at 0xFFFF ms, and pushes the
    // real ack back by the full pendingMs.
    if (faults_.pendingAckFirst) {
        Bytes pl(4, 0);
        storeBe16(pl, 2, static_cast<std::uint16_t>(std::min<unsigned>(faults_.pendingMs, 0xFFFF)));
        outbox_.queue({Channel::Gvcp, to, broadcast, build(statusSuccess, pendingAck, ackId, pl), due});
        due += Ms(faults_.pendingMs);
    }
    Bytes ack = build(status, answer, ackId, payload);
    // "short" keeps only status and answer code; "length" claims 4 more payload bytes than are
    // sent; "code" moves the answer code up by 0x10; "oversized" appends 1024 zero bytes and makes
    // the length field match, so an empty payload becomes 1032 bytes with length 1024.
    if (faults_.malformed == "short") ack.resize(4);
    else if (faults_.malformed == "length") storeBe16(ack, 4, static_cast<std::uint16_t>(payload.size() + 4));
    else if (faults_.malformed == "code") storeBe16(ack, 2, static_cast<std::uint16_t>(answer + 0x10));
    else if (faults_.malformed == "oversized") {
        ack.resize(ack.size() + 1024, 0);
        storeBe16(ack, 4, static_cast<std::uint16_t>(ack.size() - 8));
    }
    // A doubled answer: the same datagram once more, as a switch or router that repeats it would.
    if (fate.duplicate) outbox_.queue({Channel::Gvcp, to, broadcast, ack, due + Ms(fate.duplicateAfterMs)});
    outbox_.queue({Channel::Gvcp, to, broadcast, std::move(ack), due});
}

// The checks run in order: privilege, configured error address, then a one-shot write error, and
// the first non-zero status is returned. Lost writes are taken only once all of them pass.
std::uint16_t Registers::networkWrite(Endpoint from, std::uint32_t a, ByteView data, bool registerWrite, TimePoint now,
                                      std::string& extra) {
    const auto count = static_cast<std::uint32_t>(data.size());
    std::uint16_t status = privilege_.check(from, true, a);
    if (!status) status = faultStatus(a, count);
    if (!status) status = faults_.takeWriteError(a, count);
    if (status) return status;
    // A lost write is acknowledged like any other; only a read-back shows that the words kept their values.
    const std::vector<std::uint32_t> lost = faults_.takeLostWrites(a, count);
    if (!lost.empty()) {
        extra += ",\"lost\":[";
        for (std::size_t i = 0; i < lost.size(); ++i) extra += (i ? "," : "") + hex32(lost[i]);
        extra += "]";
    }
    // A WRITEREG to CCP goes to the privilege instead of memory. If that write is lost it still
    // succeeds but changes no privilege. A WRITEMEM that covers CCP goes through pokeMemory.
    if (registerWrite && a == regCcp) {
        if (lost.empty()) privilege_.write(from, loadBe32(data, 0), now);
    } else {
        status = pokeMemory(a, data, now, lost);
    }
    // noteWrite gets the written value only for a single word; other sizes pass 0.
    if (!status) noteWrite(a, count, count == 4 ? loadBe32(data, 0) : 0, now);
    return status;
}

void Registers::onDatagram(ByteView b, Endpoint from, TimePoint now, Delivery delivery) {
    // The steps a command passes are logged after its own line.
    struct StepsAfterCommand {
        Outbox& outbox;
        ~StepsAfterCommand() { outbox.releaseSteps(); }
    } stepsAfter{outbox_};
    outbox_.holdSteps();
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
                       ",\"req_id\":" + std::to_string(reqId) + ",\"flags\":" + std::to_string(flags) +
                       (delivery == Delivery::Broadcast ? ",\"to\":\"broadcast\"" : "");
    // The holder's heartbeat is refreshed before any validation, so even a command with a bad
    // header counts.
    privilege_.heard(from, now);

    // The command's line is logged whether or not an ack was asked for. The answer code is the
    // command code plus one, for example READREG 0x0080 answers 0x0081, and unknown commands get
    // the same rule.
    auto finish = [&](std::uint16_t status, const std::string& extra, const Bytes& payload, bool broadcast = false) {
        outbox_.log(head + extra + ",\"status\":" + hex32(status), now);
        if (wantAck)
            sendAck(answerKind(cmd, delivery), from, status, static_cast<std::uint16_t>(cmd + 1), reqId, payload, now,
                    broadcast);
    };
    // The length field must match the received payload exactly and may not exceed 540 bytes.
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
            // The MAC's upper 16 bits go to bytes 10–11 and its lower 32 bits to bytes 12–15.
            storeBe16(ack, 10, static_cast<std::uint16_t>(mac_ >> 32));
            storeBe32(ack, 12, static_cast<std::uint32_t>(mac_));
            storeBe32(ack, 16, 0x00000007);
            storeBe32(ack, 20, ipConfig_);
            storeBe32(ack, 36, ip_);
            storeBe32(ack, 52, mask_);
            storeBe32(ack, 68, gateway_);
            // Six text areas of register memory are copied into fixed fields of the ack. Example:
            // base 0x0048 with width 32 fills bytes 72–103, and byte 103 is then zeroed.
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
            // FORCEIP needs at least 56 bytes: MAC at 2–7, IP at 20, mask at 36, gateway at 52.
            if (p.size() < 56) return finish(statusInvalidParameter, "", {});
            std::uint64_t mac = (std::uint64_t(loadBe16(p, 2)) << 32) | loadBe32(p, 4);
            std::uint32_t ip = loadBe32(p, 20), mask = loadBe32(p, 36), gw = loadBe32(p, 52);
            std::string extra = ",\"mac\":" + jsonText(macText(mac)) + ",\"ip\":" + jsonText(ipText(ip)) +
                                ",\"mask\":" + jsonText(ipText(mask)) + ",\"gateway\":" + jsonText(ipText(gw));
            // GigE Vision: a FORCEIP for another device, or while a host holds control, is dropped unanswered.
            const char* ignored = mac != mac_ ? "other MAC" : privilege_.holder() ? "control channel held" : nullptr;
            // An ignored FORCEIP is only logged: no ack, no address change, no step.
            if (ignored) return outbox_.log(head + extra + ",\"ignored\":" + jsonText(ignored), now);
            const bool restart = ip == 0;
            // Address 0: the camera runs its IP configuration again, and says nothing.
            if (restart) bootAddress(ip, mask, gw);
            ip_ = ip;
            mask_ = mask;
            gateway_ = gw;
            // This asks the front end to give the interface the new address.
            outbox_.link({LinkAction::SetAddress, ip, mask, gw});
            if (restart) return outbox_.log(head + extra + ",\"restarted\":" + jsonText(ipText(ip)), now);
            finish(statusSuccess, extra, {}, faults_.broadcastAck);
            outbox_.step("forceip", now, ",\"ip\":" + jsonText(ipText(ip)));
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
            // A payload that is empty or not a multiple of 4 fails at once, but every address is
            // still listed in the log. After the first failing address, the rest are listed but
            // not read, and the ack holds only the words read before it. Example: three addresses
            // with the second denied gives one word and status access denied.
            std::uint16_t status = p.empty() || p.size() % 4 ? statusInvalidParameter : statusSuccess;
            for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
                std::uint32_t a = loadBe32(p, i), v = 0;
                addrs += (i ? "," : "") + hex32(a);
                if (status) continue;
                status = privilege_.check(from, false, a);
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
            std::string addrs = ",\"addresses\":[", values = ",\"values\":[", extra;
            // Writes are 8-byte address/value pairs applied in order until one fails. done counts
            // the successes before that failure, so three pairs where the third fails give an
            // index of 2.
            std::uint16_t status = p.empty() || p.size() % 8 ? statusInvalidParameter : statusSuccess;
            std::uint16_t done = 0;
            for (std::size_t i = 0; i + 8 <= p.size(); i += 8) {
                std::uint32_t a = loadBe32(p, i), v = loadBe32(p, i + 4);
                addrs += (i ? "," : "") + hex32(a);
                values += (i ? "," : "") + hex32(v);
                if (status) continue;
                status = networkWrite(from, a, p.subspan(i + 4, 4), true, now, extra);
                if (!status) ++done;
            }
            Bytes ack(4, 0);
            storeBe16(ack, 2, done);  // index: how many writes were carried out
            finish(status, addrs + "]" + values + "]" + extra, ack);
            return;
        }
        case readMemCmd: {
            // Exactly 8 bytes: the address at 0 and a 16-bit byte count at 6–7. The count must be
            // 1 to 536, and the ack is the address followed by the data.
            if (p.size() != 8) return finish(statusInvalidParameter, "", {});
            std::uint32_t a = loadBe32(p, 0), count = loadBe16(p, 6);
            std::string extra = ",\"address\":" + hex32(a) + ",\"count\":" + std::to_string(count);
            std::uint16_t status = count == 0 || count > maxMemCount ? statusInvalidParameter : statusSuccess;
            if (!status) status = privilege_.check(from, false, a);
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
            // At least one data word must follow the address. Everything after the address is
            // written, and the header check already keeps that count at 536 bytes or less. The ack
            // reports the count in bytes 2–3 only on success.
            if (p.size() < 8) return finish(statusInvalidParameter, "", {});
            std::uint32_t a = loadBe32(p, 0), count = static_cast<std::uint32_t>(p.size() - 4);
            std::string extra = ",\"address\":" + hex32(a) + ",\"count\":" + std::to_string(count);
            std::uint16_t status = networkWrite(from, a, p.subspan(4), false, now, extra);
            Bytes ack(4, 0);
            if (!status) storeBe16(ack, 2, static_cast<std::uint16_t>(count));
            finish(status, extra, ack);
            return;
        }
        default:
            // Unknown commands are still acknowledged (when asked) with the command code plus one
            // and status not implemented.
            finish(statusNotImplemented, "", {});
            return;
    }
}

}  // namespace camsim
