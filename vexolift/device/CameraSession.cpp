// The camera session: open and close with privilege and heartbeat, register and memory access,
// FORCEIP, and the stopwatch that times accesses.
#include "device/CameraContainer.h"

#include "device/CameraRegisters.h"
#include "device/GvcpPackets.h"
#include "device/Version.h"
#include "platform/Socket.h"
#include "platform/Time.h"
#include "platform/ByteOrder.h"
#include "support/Logging.h"

#include <cstring>

using namespace camera_detail;

// ---------------------------------------------------------------------------------------------
// SimpleTimestamp

SimpleTimestamp::SimpleTimestamp() {
    // start() runs before the frequency is read, so a stopwatch counts from its construction.
    // elapsedMicroseconds uses the stopCount left by the last stop(), so callers stop it first.
    start();
    frequency = platform::performanceFrequency();
}

int64_t SimpleTimestamp::start() {
    startCount = platform::performanceCounter();
    running = true;
    return startCount;
}

int64_t SimpleTimestamp::stop() {
    stopCount = platform::performanceCounter();
    return stopCount;
}

int64_t SimpleTimestamp::elapsedMicroseconds(int64_t startCount, int64_t stopCount, int64_t frequency) {
    if (frequency <= 0) return 0;
    // Counts per microsecond are kept as a long double so fractions survive. At 10,000,000 counts
    // per second this is 10, and a difference of 25,000 counts gives 2,500 microseconds. A
    // frequency of zero or below returns 0 instead of dividing by zero.
    long double perMicrosecond = static_cast<long double>(frequency) * 1e-6L;
    return static_cast<int64_t>(static_cast<long double>(stopCount - startCount) / perMicrosecond);
}

int64_t SimpleTimestamp::elapsedMicroseconds() const { return elapsedMicroseconds(startCount, stopCount, frequency); }

// ---------------------------------------------------------------------------------------------
// Camera: session

int Camera::transact(uint16_t command, std::span<const uint8_t> request, std::span<uint8_t> acknowledge) {
    // Each exchange tries up to kAttempts times, waiting kTimeoutMs per try. A result of 0 or
    // above is taken as an answer from the camera.
    int result = transport->GVCPTransportEx(cameraHandle, command, static_cast<int>(request.size()), request.data(),
                                            static_cast<int>(acknowledge.size()), acknowledge.data(), kAttempts,
                                            kTimeoutMs);
    // Any answer from the camera proves the link alive, so the heartbeat can wait.
    if (result >= 0 && heartbeatEvent) heartbeatEvent->signal();
    return result;
}

int Camera::open(std::unique_ptr<Vexowire> binding, int mode) {
    logging.trace(3, kUnit, "Camera::open", "mode %d", mode);

    Vexowire_VERSION libraryVersion{};
    const Vexowire_VERSION programVersion{kProgramVersion[0], kProgramVersion[1], kProgramVersion[2],
                                          kProgramVersion[3]};
    // A version mismatch is only traced; the session opens anyway.
    if (binding->isVersionCompliant(&libraryVersion, &programVersion) != 0)
        logging.trace(2, kUnit, "Camera::open", "version mismatch");

    // The binding passed in is moved into transport only below, so on this path it is destroyed
    // when the call returns.
    if (connected) {
        // The running session's heartbeat thread may be inside an exchange through the binding we
        // hold: it stays, and the new one goes.
        logging.trace(2, kUnit, "Camera::open", "camera already connected");
        return CameraResult::AlreadyConnected;
    }
    transport = std::move(binding);

    // Clearing the handle first means that releaseHandle and later calls see no handle after a
    // failed open.
    cameraHandle = nullptr;
    if (transport->openCamera(&cameraHandle, currentIP, gvcp::kPort) != 0 || cameraHandle == nullptr) {
        // Without a handle there is nobody to ask for the MAC address.
        cameraHandle = nullptr;
        return CameraResult::NoAnswer;
    }

    // Both MAC registers go in one READREG request, so the 8-byte answer holds the high word at
    // offset 0 and the low word at 4. There are up to kMacReadTries tries, and the loop stops at
    // the first success.
    const uint32_t macRegisters[2] = {kRegMacHigh, kRegMacLow};
    std::vector<uint8_t> request = gvcp::readRegRequest(macRegisters);
    uint8_t answer[8] = {};
    int status = -1;
    for (int attempt = 0; attempt < kMacReadTries && status != 0; ++attempt)
        status = transact(gvcp::kReadRegCmd, request, answer);
    if (status != 0) {
        releaseHandle();
        return CameraResult::NoAnswer;
    }
    // A MAC other than the one discovery reported means another device answers at this address, so
    // the handle is closed again.
    if (byteorder::loadBE32(answer, 0) != macHigh || byteorder::loadBE32(answer, 4) != macLow) {
        releaseHandle();
        return CameraResult::OtherDevice;
    }

    // connected is set and the heartbeat thread started before the privilege write, so the failure
    // paths below and close() find a thread to stop. The first poll comes only after a quiet
    // kHeartbeatPeriodMs.
    connected = true;
    heartbeatStop = false;
    heartbeatEvent = std::make_unique<platform::AutoResetEvent>();
    heartbeatThread = std::thread(&Camera::heartbeatLoop, this);

    // The heartbeat counts the link alive only while this register reads 3, the value of
    // kSessionPrivilege.
    status = writereg(kRegControlPrivilege, static_cast<uint32_t>(mode));
    if (status != 0) {
        // The camera refused control: we hold nothing to give back.
        heartbeatStop = true;
        stopHeartbeat();
        releaseHandle();
        connected = false;
        return status;
    }
    status = writereg(kRegHeartbeatTimeout, kHeartbeatTimeoutMs);
    if (status != 0) {
        // We hold the privilege: give it back like a normal close, but keep the status.
        close();
        return status;
    }
    return 0;
}

// The signal wakes the thread from its wait, so the join does not last up to a full period. The
// event is destroyed only after the join, because the thread waits on it.
void Camera::stopHeartbeat() {
    heartbeatStop = true;
    if (heartbeatEvent) heartbeatEvent->signal();
    if (heartbeatThread.joinable()) heartbeatThread.join();
    heartbeatEvent.reset();
}

// closeCamera is called only when both a binding and a handle exist, and the handle is cleared, so
// repeated calls do nothing.
void Camera::releaseHandle() {
    if (transport && cameraHandle != nullptr) transport->closeCamera(cameraHandle);
    cameraHandle = nullptr;
}

// Always returns 0. When heartbeatStop is already true, because the heartbeat gave up on the link
// or a stop is under way, no privilege write is sent.
int Camera::close() {
    logging.trace(3, kUnit, "Camera::close", "enter");
    if (connected) {
        if (!heartbeatStop) writereg(kRegControlPrivilege, 0);
        stopHeartbeat();
        releaseHandle();
    }
    connected = false;
    // Transport and handler are cleared even when not connected, so an open that failed before
    // connecting also drops its binding here.
    transport.reset();
    connectionLostHandler = nullptr;
    handlerContext = 0;
    logging.trace(3, kUnit, "Camera::close", "leave");
    return 0;
}

void Camera::heartbeatLoop() {
    int failures = 0;
    while (!heartbeatStop) {
        // Only after a quiet second do we ask; any answered exchange restarts the wait.
        if (heartbeatEvent->wait(kHeartbeatPeriodMs)) continue;
        if (heartbeatStop) break;
        // value starts at 0xFFFFFFFF, and a failed read leaves it unchanged, so a failed read
        // never passes as 3.
        uint32_t value = 0xFFFFFFFF;
        int status = readreg(kRegControlPrivilege, value);
        if (value == 3) {
            failures = 0;
            continue;
        }
        logging.trace(2, kUnit, "Camera::HeartbeatThread", "ccp value %d, status %d (0x%04x)", static_cast<int>(value),
                      status, status);
        // After kHeartbeatFailuresToGiveUp consecutive bad polls, the handler runs once on this
        // thread with the last status. That status is 0 when the camera answered with another
        // privilege value. The loop then ends, and close() skips giving back the privilege.
        if (++failures >= kHeartbeatFailuresToGiveUp) {
            if (connectionLostHandler != nullptr) connectionLostHandler(status, handlerContext);
            heartbeatStop = true;
        }
    }
}

int Camera::readreg(uint32_t address, uint32_t& value) {
    uint32_t translated = gvcp::translateRegisterAddress(address);
    SimpleTimestamp stopwatch;
    const uint32_t addresses[1] = {translated};
    std::vector<uint8_t> request = gvcp::readRegRequest(addresses);
    uint8_t answer[4] = {};
    int status = transact(gvcp::kReadRegCmd, request, answer);
    stopwatch.stop();
    // value is written only on success; on failure the caller's value stays as it was.
    if (status == 0) value = byteorder::loadBE32(answer, 0);
    int64_t micros = stopwatch.elapsedMicroseconds();
    // Slower exchanges trace at lower levels: up to 2 ms is level 3, up to 100 ms is level 2, and
    // beyond that level 1. A 150 ms read logs at level 1.
    int level = micros <= 2000 ? 3 : (micros <= 100000 ? 2 : 1);
    logging.trace(level, kUnit, "Camera::readreg", "addr=0x%04x, value=%d (0x%04x), status=%d (0x%04x) time=%d",
                  translated, static_cast<int>(value), value, status, status, static_cast<int>(micros));
    return status;
}

int Camera::writereg(uint32_t address, uint32_t value) {
    uint32_t translated = gvcp::translateRegisterAddress(address);
    SimpleTimestamp stopwatch;
    auto request = gvcp::writeRegRequest(translated, value);
    uint8_t answer[4] = {};
    int status = transact(gvcp::kWriteRegCmd, request, answer);
    stopwatch.stop();
    int64_t micros = stopwatch.elapsedMicroseconds();
    logging.trace(micros <= 2000 ? 3 : 2, kUnit, "Camera::writereg",
                  "addr=0x%04x, value=%d (0x%04x), status=%d (0x%04x), time=%d", translated, static_cast<int>(value),
                  value, status, status, static_cast<int>(micros));
    return status;
}

int Camera::readmem(uint32_t address, uint8_t* destination, uint16_t count) {
    auto request = gvcp::readMemRequest(address, count);
    // The acknowledge carries the 4-byte address echo before the data, so bytes are copied from
    // offset 4. destination must hold count bytes.
    std::vector<uint8_t> answer(gvcp::readMemAckSize(count), 0);
    int status = transact(gvcp::kReadMemCmd, request, answer);
    if (status == 0 && count > 0) std::memcpy(destination, answer.data() + 4, count);
    return status;
}

int Camera::writemem(uint32_t address, const uint8_t* source, uint16_t count) {
    // writeMemRequest pads the data to a multiple of four; the answer is only the 4-byte
    // acknowledge.
    std::vector<uint8_t> request = gvcp::writeMemRequest(address, std::span<const uint8_t>(source, count));
    uint8_t answer[4] = {};
    return transact(gvcp::kWriteMemCmd, request, answer);
}

// Only the cached fields change. probe, open and the IP text use currentIP, so they reach the
// camera at its new address.
void Camera::takeAddress(uint32_t ip, uint32_t mask, uint32_t gateway) {
    currentIP = ip;
    subnetMask = mask;
    defaultGateway = gateway;
}

// FORCEIP is broadcast and carries the MAC, so it reaches a camera even outside the adapter's
// subnet. It returns -2 for socket or broadcast failure, -3 for the receive buffer, -4 for the
// bind, and -1 for a wait failure or no acceptance.
int Camera::forceIP(uint32_t ip, uint32_t mask, uint32_t gateway) {
    platform::UdpSocket socket = platform::UdpSocket::open();
    if (!socket.isValid() || !socket.setBroadcast(true)) return -2;
    if (!socket.setReceiveBufferSize(10000)) return -3;
    if (!socket.bindToAdapter(adapterIP, 0)) return -4;

    auto command = gvcp::buildForceIpCommand(macHigh, macLow, ip, mask, gateway);
    bool accepted = false;
    uint8_t buffer[gvcp::kReceiveBufferSize];
    // The command is sent up to three times, and each send waits in 2-second windows. Every
    // unrelated datagram opens a new window. A refusal ends the attempt like a timeout, so the
    // command is sent again.
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
        socket.sendTo(command, {gvcp::kBroadcast, gvcp::kPort});
        for (;;) {
            platform::WaitResult wait = socket.waitReadable(2000000);
            if (wait == platform::WaitResult::Failed) return -1;
            if (wait == platform::WaitResult::Timeout) break;
            platform::Received received = socket.receiveFrom(buffer);
            if (received.status != platform::ReceiveStatus::Ok || received.truncated) continue;
            gvcp::ForceIpAnswer answer = gvcp::classifyForceIpAnswer(std::span<const uint8_t>(buffer, received.length));
            if (answer == gvcp::ForceIpAnswer::Other) continue;
            accepted = answer == gvcp::ForceIpAnswer::Accepted;
            break;
        }
    }
    if (!accepted) return -1;
    // The cached address changes only after the camera accepted it.
    takeAddress(ip, mask, gateway);
    return 0;
}

