// A camera reduced to its registers and memory, for tests of the procedures' access order.
#include "RegisterCamera.h"

namespace testsupport {

namespace {

// Reads four bytes at offset at as one big-endian value, so the bytes 00 00 0A 00 give 0x0A00; the
// caller keeps at + 3 inside the vector.
uint32_t load32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Appends the high byte first, so put32 of 0x12345678 adds 12 34 56 78.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

// The session's own traffic, which the tests do not look at.
bool isSessionRegister(uint32_t address) { return address == 0x0008 || address == 0x000C || address == 0x0A00 || address == 0x0938; }

}  // namespace

// The 12 hex digits become one 64-bit value whose upper 16 bits go to 0x0008 and lower 32 bits to
// 0x000C, so "003053000001" gives 0x0030 and 0x53000001.
RegisterCamera::RegisterCamera(const std::string& mac) {
    const uint64_t value = std::stoull(mac, nullptr, 16);
    registers_[0x0008] = static_cast<uint32_t>(value >> 32);
    registers_[0x000C] = static_cast<uint32_t>(value);
    socket_ = platform::UdpSocket::open();
    // Without a bound socket no thread starts, listening() reports false and the destructor has
    // nothing to join.
    if (!socket_.isValid() || !socket_.bind(kLoopback, 3956)) {
        socket_.close();
        return;
    }
    thread_ = std::thread([this] { run(); });
}

// The thread sees stop_ only after its current waitReadable(5000) returns, so the join can wait
// that long.
RegisterCamera::~RegisterCamera() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RegisterCamera::setRegister(uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[address] = value;
}

uint32_t RegisterCamera::getRegister(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registers_.find(address);
    // find rather than operator[] keeps a read of an unset register at 0 without creating it.
    return it == registers_.end() ? 0 : it->second;
}

void RegisterCamera::setMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Memory is kept per byte, so a write only touches the addresses it covers.
    for (size_t i = 0; i < bytes.size(); ++i) memory_[address + static_cast<uint32_t>(i)] = bytes[i];
}

std::vector<uint8_t> RegisterCamera::getMemory(uint32_t address, size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        auto it = memory_.find(address + static_cast<uint32_t>(i));
        // Bytes never written read back as 0.
        out.push_back(it == memory_.end() ? 0 : it->second);
    }
    return out;
}

void RegisterCamera::fail(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_.insert(address);
}

void RegisterCamera::ignore(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignored_.insert(address);
}

std::vector<RegisterCamera::Access> RegisterCamera::accesses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accesses_;
}

void RegisterCamera::forgetAccesses() {
    std::lock_guard<std::mutex> lock(mutex_);
    accesses_.clear();
}

size_t RegisterCamera::commandsReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void RegisterCamera::run() {
    std::vector<uint8_t> buffer(1500);
    while (!stop_) {
        if (socket_.waitReadable(5000) != platform::WaitResult::Ready) continue;
        const platform::Received received = socket_.receiveFrom(buffer);
        // Datagrams that failed, were cut short or are shorter than the 8-byte header are dropped
        // without an answer.
        if (received.status != platform::ReceiveStatus::Ok || received.truncated || received.length < 8) continue;
        const std::vector<uint8_t> command(buffer.begin(), buffer.begin() + static_cast<long>(received.length));
        const std::vector<uint8_t> reply = answer(command);
        // An empty reply, as answer gives for an ignored address, sends nothing, so the sender
        // sees silence.
        if (!reply.empty()) socket_.sendTo(reply, received.from);
    }
}

std::vector<uint8_t> RegisterCamera::answer(const std::vector<uint8_t>& command) {
    // The command code sits in bytes 2–3 and the request id in bytes 6–7; the payload starts at
    // byte 8.
    const uint16_t code = static_cast<uint16_t>(command[2] << 8 | command[3]);
    const uint16_t id = static_cast<uint16_t>(command[6] << 8 | command[7]);
    const std::vector<uint8_t> payload(command.begin() + 8, command.end());
    uint16_t status = 0;
    std::vector<uint8_t> body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every datagram that reaches here is counted, ignored and unknown ones included.
        ++commands_;
        // The first four payload bytes are taken as the address for every command code.
        if (payload.size() >= 4 && ignored_.count(load32(payload, 0))) return {};
        auto record = [&](Access access) {
            if (!isSessionRegister(access.address)) accesses_.push_back(std::move(access));
        };
        switch (code) {
            case 0x0080:  // READREG
                // Addresses are read in turn until one is marked failing; the accesses before it
                // are already recorded, and the failing one ends the loop with 0x8FFF.
                for (size_t i = 0; i + 4 <= payload.size() && status == 0; i += 4) {
                    const uint32_t address = load32(payload, i);
                    record({Access::ReadReg, address, 0, {}});
                    if (failing_.count(address)) status = 0x8FFF;
                    else put32(body, registers_[address]);
                }
                break;
            case 0x0082: {  // WRITEREG
                const uint32_t address = load32(payload, 0), value = load32(payload, 4);
                record({Access::WriteReg, address, value, {}});
                if (failing_.count(address)) status = 0x8FFF;
                else registers_[address] = value;
                put32(body, 1);
                break;
            }
            case 0x0084: {  // READMEM
                // The byte count comes from payload bytes 6–7; the access records that many zeros
                // so tests can compare the length asked for.
                const uint32_t address = load32(payload, 0), count = static_cast<uint32_t>(payload[6] << 8 | payload[7]);
                record({Access::ReadMem, address, 0, std::vector<uint8_t>(count, 0)});
                if (failing_.count(address)) {
                    status = 0x8FFF;
                    break;
                }
                put32(body, address);
                // operator[] here stores unset bytes as 0 while reading them.
                for (uint32_t i = 0; i < count; ++i) body.push_back(memory_[address + i]);
                break;
            }
            case 0x0086: {  // WRITEMEM
                const uint32_t address = load32(payload, 0);
                const std::vector<uint8_t> data(payload.begin() + 4, payload.end());
                record({Access::WriteMem, address, 0, data});
                if (failing_.count(address)) status = 0x8FFF;
                else
                    for (size_t i = 0; i < data.size(); ++i) memory_[address + static_cast<uint32_t>(i)] = data[i];
                // The acknowledge carries the number of bytes received, for example 4 for a
                // four-byte write.
                put32(body, static_cast<uint32_t>(data.size()));
                break;
            }
            // Any other code gets status 0x8001 and an empty body.
            default: status = 0x8001;
        }
    }
    // A failing status drops whatever body was built, so the reply is just the 8-byte header.
    if (status != 0) body.clear();
    std::vector<uint8_t> reply;
    put16(reply, status);
    // The acknowledge code is the command's plus one (READREG 0x0080 answers as 0x0081), and the
    // echoed id lets the sender match it to its request.
    put16(reply, static_cast<uint16_t>(code + 1));
    put16(reply, static_cast<uint16_t>(body.size()));
    put16(reply, id);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

}  // namespace testsupport
