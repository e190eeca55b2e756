// A camera reduced to its registers and memory, answering GVCP on 127.0.0.1:3956 (run the tests in a
// private network namespace): it records every access in order and fails the addresses it is told to.
#pragma once

#include "TestConstants.h"
#include "CameraAck.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testsupport {

using testnet::kLoopback;

class RegisterCamera {
public:
    struct Access {
        enum Kind { ReadReg, WriteReg, ReadMem, WriteMem } kind;
        uint32_t address;
        uint32_t value;             // WriteReg
        std::vector<uint8_t> data;  // WriteMem; ReadMem: count bytes of zero
        bool operator==(const Access&) const = default;
    };

    // mac: 12 hex digits, as the acknowledge from discoveryAck carries it.
    explicit RegisterCamera(const std::string& mac);
    ~RegisterCamera();
    RegisterCamera(const RegisterCamera&) = delete;
    RegisterCamera& operator=(const RegisterCamera&) = delete;

    bool listening() const { return socket_.isValid(); }

    void setRegister(uint32_t address, uint32_t value);
    uint32_t getRegister(uint32_t address) const;
    void setMemory(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> getMemory(uint32_t address, size_t count) const;
    // Any access that starts at this address is answered with status 0x8FFF.
    void fail(uint32_t address);
    // A command that starts at this address gets no acknowledge at all, as from a camera that fell silent.
    void ignore(uint32_t address);

    // Every access but the session's own (MAC check, privilege, heartbeat), in order.
    std::vector<Access> accesses() const;
    void forgetAccesses();
    // Every command received, the session's own included.
    size_t commandsReceived() const;

private:
    void run();
    std::vector<uint8_t> answer(const std::vector<uint8_t>& command);

    platform::UdpSocket socket_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<uint32_t, uint32_t> registers_;
    std::map<uint32_t, uint8_t> memory_;
    std::set<uint32_t> failing_, ignored_;
    std::vector<Access> accesses_;
    size_t commands_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
