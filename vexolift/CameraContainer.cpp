// Discovery, the camera list, the camera session and the identity texts.
#include "CameraContainer.h"

#include "ByteOrder.h"
#include "GvcpPackets.h"
#include "Logging.h"
#include "Macinfo.h"
#include "Version.h"
#include "platform/Console.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace {

// The register offsets and memory addresses below go through gvcp::translateRegisterAddress only
// in readreg and writereg; readmem and writemem use them as given.
constexpr uint32_t kRegMacHigh = 0x0008;
constexpr uint32_t kRegMacLow = 0x000C;
constexpr uint32_t kRegFirstUrl = 0x0200;
constexpr uint32_t kRegHeartbeatTimeout = 0x0938;
constexpr uint32_t kRegCcp = 0x0A00;
constexpr uint32_t kRegDescriptorUpdate = 0xA408;
constexpr uint32_t kMemFirmwareName = 0xA5C0;
constexpr uint32_t kMemDescriptor = 0x10000;
// This is the size of the descriptor location area that readDescriptorFile reads and
// writeDescriptorFile writes, counting the terminating NUL.
constexpr uint16_t kFirstUrlSize = 512;
// Descriptor transfers move in pieces of this many bytes, with one memory command per piece.
constexpr uint16_t kBlockSize = 512;
// Every library exchange in transact gets these as its attempt count and timeout.
constexpr int kAttempts = 3;
constexpr int kTimeoutMs = 200;
// The heartbeat reads kRegCcp only after a period with no answered exchange; three bad reads in a
// row end it. The camera is told the 8000 ms timeout when a session opens.
constexpr uint32_t kHeartbeatPeriodMs = 1000;
constexpr uint32_t kHeartbeatTimeoutMs = 8000;
constexpr int kHeartbeatFailuresToGiveUp = 3;
// open repeats the MAC read up to four times and stops at the first status 0, before it gives up
// with NoAnswer.
constexpr int kMacReadTries = 4;

constexpr const char* kUnit = "CameraContainer";

}  // namespace

// ---------------------------------------------------------------------------------------------
// SimpleTimestamp

SimpleTimestamp::SimpleTimestamp() {
    // The stopwatch runs from construction, so readreg and writereg only call stop() before they
    // read the elapsed time.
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
    // A zero or negative frequency would divide by zero below, so the result is 0 instead.
    if (frequency <= 0) return 0;
    // For example, a frequency of 10000000 counts per second gives 10 counts per microsecond, so a
    // difference of 25000 counts reads as 2500 µs.
    long double perMicrosecond = static_cast<long double>(frequency) * 1e-6L;
    return static_cast<int64_t>(static_cast<long double>(stopCount - startCount) / perMicrosecond);
}

int64_t SimpleTimestamp::elapsedMicroseconds() const { return elapsedMicroseconds(startCount, stopCount, frequency); }

// ---------------------------------------------------------------------------------------------
// Camera: construction and identity

Camera::Camera(std::span<const uint8_t> acknowledge, uint32_t adapterIPHostOrder, uint32_t adapterMaskHostOrder) {
    logging.trace(3, kUnit, "Camera::Camera", "enter");
    adapterIP = adapterIPHostOrder;
    adapterMask = adapterMaskHostOrder;
    // Every identity field comes from the parsed acknowledge. The adapter address and mask are
    // kept so that forceIP can broadcast from the adapter the camera was found on.
    gvcp::DiscoveryAck ack = gvcp::parseDiscoveryAck(acknowledge);
    specVersion = ack.specVersion;
    deviceMode = ack.deviceMode;
    macHigh = ack.macHigh;
    macLow = ack.macLow;
    ipConfigOptions = ack.ipConfigOptions;
    ipConfigCurrent = ack.ipConfigCurrent;
    currentIP = ack.currentIP;
    subnetMask = ack.subnetMask;
    defaultGateway = ack.defaultGateway;
    manufacturerName = String::String(ack.manufacturerName.c_str());
    modelName = String::String(ack.modelName.c_str());
    deviceVersion = String::String(ack.deviceVersion.c_str());
    manufacturerInfo = String::String(ack.manufacturerInfo.c_str());
    serialNumber = String::String(ack.serialNumber.c_str());
    userDefinedName = String::String(ack.userDefinedName.c_str());
    // The upper 16 and lower 32 bits become twelve lower-case hex digits; for example, 0x00ab and
    // 0x12345678 give "00ab12345678". merge compares cameras by this text.
    macText = String::Printf("%04x%08x", macHigh, macLow);
    logging.trace(3, kUnit, "Camera::Camera", "leave");
}

Camera::~Camera() {
    logging.trace(3, kUnit, "Camera::~Camera", "enter");
    // An open session is closed first, because the heartbeat thread uses this object and must be
    // joined before the object goes away.
    if (connected) close();
    // This covers a camera that was never connected but still holds a transport, for example after
    // open failed.
    transport.reset();
    logging.trace(3, kUnit, "Camera::~Camera", "leave");
}

const char* Camera::getModelName() {
    logging.trace(3, kUnit, "Camera::getModelName", "%s", modelName.c_str());
    return modelName.c_str();
}

const char* Camera::getDeviceVersion() {
    logging.trace(3, kUnit, "Camera::getDeviceVersion", "%s", deviceVersion.c_str());
    return deviceVersion.c_str();
}

const char* Camera::getManufacturerSpecificInformation() {
    logging.trace(3, kUnit, "Camera::getManufacturerSpecificInformation", "%s", manufacturerInfo.c_str());
    return manufacturerInfo.c_str();
}

const char* Camera::getSerialNumber() {
    logging.trace(3, kUnit, "Camera::getSerialNumber", "%s", serialNumber.c_str());
    return serialNumber.c_str();
}

const char* Camera::getCurrentIPAddressText() {
    ipText = String::Printf("%d.%d.%d.%d", static_cast<int>(currentIP >> 24), static_cast<int>((currentIP >> 16) & 0xFF),
                            static_cast<int>((currentIP >> 8) & 0xFF), static_cast<int>(currentIP & 0xFF));
    return ipText.c_str();
}

uint32_t Camera::getCurrentIPAddress() {
    logging.trace(3, kUnit, "Camera::getCurrentIPAddress", "%08x", currentIP);
    return currentIP;
}

int Camera::getBuildNumber() {
    // A value of -1 means not worked out yet. Once computed, even a 0 is cached, so the texts are
    // parsed only once.
    if (buildNumber >= 0) return buildNumber;
    buildNumber = 0;
    // The substring skips "Build" and one more character, so "Build 1234" gives 1234.
    if (manufacturerInfo.startsWith("Build")) {
        buildNumber = manufacturerInfo.substring(6).toInt();
    } else {
        // Two different dot positions mean at least two dots, and the part after the last one is
        // taken: "1.2.345" gives 345. A version with a single dot, such as "1.2", leaves 0.
        int first = deviceVersion.find('.', 0);
        int last = deviceVersion.rfind(".");
        if (first != last) buildNumber = deviceVersion.substring(last + 1).toInt();
    }
    return buildNumber;
}

const char* Camera::getFirmwareName() {
    // readmem writes at most 64 bytes, so the 65th byte ends the text even when the camera fills
    // all 64.
    firmwareName[64] = '\0';
    if (readmem(kMemFirmwareName, reinterpret_cast<uint8_t*>(firmwareName), 64) != 0) {
        // If the memory read fails, the model name is used instead. strncpy copies at most 64
        // characters, and the following line terminates them.
        std::strncpy(firmwareName, modelName.c_str(), 64);
    }
    firmwareName[64] = '\0';
    logging.trace(3, kUnit, "Camera::getFirmwareName", "%s", firmwareName);
    return firmwareName;
}

// ---------------------------------------------------------------------------------------------
// Camera: session

int Camera::transact(uint16_t command, std::span<const uint8_t> request, std::span<uint8_t> acknowledge) {
    // transport and cameraHandle must already be set by open. A negative result comes from the
    // library and is never treated as an answer.
    int result = transport->GVCPTransportEx(cameraHandle, command, static_cast<int>(request.size()), request.data(),
                                            static_cast<int>(acknowledge.size()), acknowledge.data(), kAttempts,
                                            kTimeoutMs);
    // Any answer from the camera proves the link alive, so the heartbeat can wait.
    if (result >= 0 && heartbeatEvent) heartbeatEvent->signal();
    return result;
}

int Camera::open(std::unique_ptr<Vexowire> binding, int mode) {
    logging.trace(3, kUnit, "Camera::open", "mode %d", mode);
    // The binding is taken over before the connected check. On every path that returns here, the
    // object owns the transport until close resets it.
    transport = std::move(binding);

    Vexowire_VERSION libraryVersion{};
    const Vexowire_VERSION programVersion{kProgramVersion[0], kProgramVersion[1], kProgramVersion[2],
                                          kProgramVersion[3]};
    // A version mismatch is only logged; the open goes on.
    if (transport->isVersionCompliant(&libraryVersion, &programVersion) != 0)
        logging.trace(2, kUnit, "Camera::open", "version mismatch");

    if (connected) {
        logging.trace(2, kUnit, "Camera::open", "camera already connected");
        return CameraResult::AlreadyConnected;
    }

    cameraHandle = nullptr;
    // The camera is opened at currentIP, which is the address from discovery or from the last
    // acknowledged forceIP.
    if (transport->openCamera(&cameraHandle, currentIP, gvcp::kPort) != 0 || cameraHandle == nullptr) {
        // Without a handle there is nobody to ask for the MAC address.
        cameraHandle = nullptr;
        return CameraResult::NoAnswer;
    }

    // Both MAC registers are read in one request, and their two big-endian words fill the 8-byte
    // answer in order.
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
    // Any mismatch with the MAC from the discovery acknowledge means a different device now
    // answers at this address, so the handle is dropped.
    if (byteorder::loadBE32(answer, 0) != macHigh || byteorder::loadBE32(answer, 4) != macLow) {
        releaseHandle();
        return CameraResult::OtherDevice;
    }

    // connected and the event are set before the thread starts, because heartbeatLoop dereferences
    // heartbeatEvent at once. After this point, transact signals every answered exchange.
    connected = true;
    heartbeatStop = false;
    heartbeatEvent = std::make_unique<platform::AutoResetEvent>();
    heartbeatThread = std::thread(&Camera::heartbeatLoop, this);

    // mode goes to kRegCcp unchanged. A nonzero status is returned as the camera or library gave
    // it.
    status = writereg(kRegCcp, static_cast<uint32_t>(mode));
    if (status != 0) {
        // The camera refused control: we hold nothing to give back.
        heartbeatStop = true;
        stopHeartbeat();
        releaseHandle();
        connected = false;
        return status;
    }
    // The camera is told the 8000 ms heartbeat timeout, while the loop reads kRegCcp after each
    // quiet 1000 ms.
    status = writereg(kRegHeartbeatTimeout, kHeartbeatTimeoutMs);
    if (status != 0) {
        // We hold the privilege: give it back like a normal close, but keep the status.
        close();
        return status;
    }
    return 0;
}

void Camera::stopHeartbeat() {
    // The flag is set and the event signalled so the loop's wait returns at once. The event is
    // freed only after the join, because the thread still waits on it until then; once it is
    // reset, transact stops signalling.
    heartbeatStop = true;
    if (heartbeatEvent) heartbeatEvent->signal();
    if (heartbeatThread.joinable()) heartbeatThread.join();
    heartbeatEvent.reset();
}

void Camera::releaseHandle() {
    // The handle is closed at most once, and clearing it makes repeated calls do nothing.
    if (transport && cameraHandle != nullptr) transport->closeCamera(cameraHandle);
    cameraHandle = nullptr;
}

int Camera::close() {
    logging.trace(3, kUnit, "Camera::close", "enter");
    if (connected) {
        // When heartbeatStop is already set, the loop gave up after the camera failed to answer,
        // so no release write is attempted.
        if (!heartbeatStop) writereg(kRegCcp, 0);
        stopHeartbeat();
        releaseHandle();
    }
    connected = false;
    // Transport and handler are cleared even when no session was open, so the next open must bring
    // a new binding.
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
        // readreg changes value only on status 0, so a failed read keeps 0xFFFFFFFF and counts as
        // a failure below.
        uint32_t value = 0xFFFFFFFF;
        int status = readreg(kRegCcp, value);
        // Only a value of 3 counts as healthy and resets the count. For example, reads of 3, 0 and
        // 3 never reach the limit.
        if (value == 3) {
            failures = 0;
            continue;
        }
        logging.trace(2, kUnit, "Camera::HeartbeatThread", "ccp value %d, status %d (0x%04x)", static_cast<int>(value),
                      status, status);
        // The third unhealthy read in a row calls the handler from this thread, and setting the
        // flag ends the loop. close then skips the release write.
        if (++failures >= kHeartbeatFailuresToGiveUp) {
            if (connectionLostHandler != nullptr) connectionLostHandler(status, handlerContext);
            heartbeatStop = true;
        }
    }
}

int Camera::readreg(uint32_t address, uint32_t& value) {
    // The log shows the translated address, and that address is the one sent.
    uint32_t translated = gvcp::translateRegisterAddress(address);
    SimpleTimestamp stopwatch;
    const uint32_t addresses[1] = {translated};
    std::vector<uint8_t> request = gvcp::readRegRequest(addresses);
    uint8_t answer[4] = {};
    int status = transact(gvcp::kReadRegCmd, request, answer);
    stopwatch.stop();
    // On failure value is left as the caller set it, which heartbeatLoop relies on.
    if (status == 0) value = byteorder::loadBE32(answer, 0);
    int64_t micros = stopwatch.elapsedMicroseconds();
    // Slower accesses log at a lower level number: up to 2 ms is level 3, up to 100 ms is level 2,
    // and anything longer is level 1.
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
    // The first four bytes of the acknowledge precede the data, which is why the copy starts at
    // offset 4. destination must hold count bytes.
    std::vector<uint8_t> answer(gvcp::readMemAckSize(count), 0);
    int status = transact(gvcp::kReadMemCmd, request, answer);
    // A count of 0 still sends the request but copies nothing.
    if (status == 0 && count > 0) std::memcpy(destination, answer.data() + 4, count);
    return status;
}

int Camera::writemem(uint32_t address, const uint8_t* source, uint16_t count) {
    std::vector<uint8_t> request = gvcp::writeMemRequest(address, std::span<const uint8_t>(source, count));
    uint8_t answer[4] = {};
    return transact(gvcp::kWriteMemCmd, request, answer);
}

int Camera::forceIP(uint32_t ip, uint32_t mask, uint32_t gateway) {
    // FORCEIP does not use the session transport. It goes by broadcast from a socket bound to the
    // adapter the camera was found on, so it also works without open.
    platform::UdpSocket socket = platform::UdpSocket::open();
    if (!socket.isValid() || !socket.setBroadcast(true)) return -2;
    if (!socket.setReceiveBufferSize(10000)) return -3;
    if (!socket.bindToAdapter(adapterIP, 0)) return -4;

    auto command = gvcp::buildForceIpCommand(macHigh, macLow, ip, mask, gateway);
    bool accepted = false;
    uint8_t buffer[gvcp::kReceiveBufferSize];
    // The command is sent up to three times. Each send is followed by reading answers until one is
    // classified or the wait times out.
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
        socket.sendTo(command, {gvcp::kBroadcast, gvcp::kPort});
        for (;;) {
            platform::WaitResult wait = socket.waitReadable(2000000);
            if (wait == platform::WaitResult::Failed) return -1;
            if (wait == platform::WaitResult::Timeout) break;
            platform::Received received = socket.receiveFrom(buffer);
            if (received.status != platform::ReceiveStatus::Ok || received.truncated) continue;
            gvcp::ForceIpAnswer answer = gvcp::classifyForceIpAnswer(std::span<const uint8_t>(buffer, received.length));
            // Unrelated datagrams keep the wait going. A non-Other answer that is not Accepted
            // ends this attempt, and the command is sent again.
            if (answer == gvcp::ForceIpAnswer::Other) continue;
            accepted = answer == gvcp::ForceIpAnswer::Accepted;
            break;
        }
    }
    if (!accepted) return -1;
    // The stored address, mask and gateway change only after the camera accepted them, so a later
    // open reaches the camera at the new address.
    currentIP = ip;
    subnetMask = mask;
    defaultGateway = gateway;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Camera: descriptor file

int Camera::readDescriptorFile() {
    // The results are cleared first, so a failed read never leaves an earlier camera's file name.
    // The name is set only at the end, on success.
    descriptorFileName = String::String();
    descriptorContent.clear();
    descriptorLength = 0;

    uint8_t location[kFirstUrlSize + 1] = {};
    int status = readmem(kRegFirstUrl, location, kFirstUrlSize);
    if (status != 0) return status;
    // The terminator written here is the one beyond the area, which is why location has
    // kFirstUrlSize + 1 bytes.
    location[kFirstUrlSize] = 0;  // a camera that fills the area without a NUL still ends here

    String::StringTokenizer tokens{String::String(reinterpret_cast<const char*>(location))};
    // The text up to ':' is dropped. Then the name, the hex address and the hex length follow,
    // separated by ';'. For example, "Local:cam.zip;10000;2A3F" gives cam.zip, 0x10000 and 10815.
    tokens.nextToken(String::String(":"));
    String::String name = tokens.nextToken(String::String(";"));
    String::String addressText = tokens.nextToken(String::String(";"));
    String::String lengthText = tokens.nextToken();
    uint32_t address = static_cast<uint32_t>(addressText.hexToInt());
    int length = lengthText.hexToInt();

    // The announced values are kept even when the length is refused, so a caller can see what the
    // camera claimed.
    descriptorLength = length;
    descriptorAddress = address;
    // The camera's text decides the length; we do not take its word beyond what a camera can hold.
    if (length < 0 || length > kMaxDescriptorLength) return CameraResult::DescriptorLengthInvalid;

    // The length is rounded up to whole 4-byte words: 10815 becomes 10816. That is read as 21
    // blocks of 512 bytes plus one of 64.
    size_t padded = (static_cast<size_t>(length) + 3) / 4 * 4;
    descriptorContent.assign(padded, 0);
    size_t offset = 0;
    do {
        // A length of 0 still makes one zero-length read, because the loop body runs before the
        // test.
        uint16_t block = static_cast<uint16_t>(std::min<size_t>(kBlockSize, padded - offset));
        status = readmem(address + static_cast<uint32_t>(offset), descriptorContent.data() + offset, block);
        if (status != 0) return status;
        offset += block;
    } while (offset < padded);

    descriptorFileName = name;
    return 0;
}

int Camera::writeDescriptorFile(String::String path, String::String announcedName) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -10;
    // The closer runs on every return below, so each error path also closes the file.
    struct FileCloser {
        std::FILE* file;
        ~FileCloser() { std::fclose(file); }
    } closer{file};

    if (std::fseek(file, 0, SEEK_END) != 0) return -10;
    long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -10;
    if (size > kMaxDescriptorFileSize) return -11;

    // For example, a 1000-byte file named cam.zip announces "Local:cam.zip;10000;3E8". That is the
    // form readDescriptorFile parses back.
    String::Printf locationText("Local:%s;%X;%X", announcedName.c_str(), kMemDescriptor, static_cast<unsigned>(size));
    // The text and its NUL must stay inside the location area; a longer one would overwrite the
    // registers behind it, so we refuse it before touching the camera.
    if (locationText.length() + 1 > kFirstUrlSize) return -2;

    // kRegDescriptorUpdate is written 1 before anything reaches the camera's memory and 3 only
    // after every block was written. Any failure in between returns without the final write.
    if (writereg(kRegDescriptorUpdate, 1) != 0) return -2;
    if (writemem(kRegFirstUrl, reinterpret_cast<const uint8_t*>(locationText.c_str()),
                 static_cast<uint16_t>(locationText.length() + 1)) != 0)
        return -2;

    uint8_t block[kBlockSize];
    long offset = 0;
    do {
        // Every block is sent whole. The part past the end of the file is filled with 0x0A bytes,
        // so a 1000-byte file sends 512 file bytes, then 488 file bytes followed by 24 filler
        // bytes.
        std::memset(block, 0x0A, sizeof block);
        // An empty file still sends one block of filler, because the loop body runs before the
        // test.
        size_t want = static_cast<size_t>(std::min<long>(kBlockSize, size - offset));
        if (want > 0 && std::fread(block, 1, want, file) != want) return -10;
        if (writemem(kMemDescriptor + static_cast<uint32_t>(offset), block, kBlockSize) != 0) return -2;
        offset += kBlockSize;
    } while (offset < size);

    if (writereg(kRegDescriptorUpdate, 3) != 0) return -3;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CameraContainer

CameraContainer::CameraContainer() {
    logging.trace(3, kUnit, "CameraContainer::CameraContainer", "enter");
    // A failed socket start is only shown as a message; construction still completes.
    if (!platform::startSocketLayer()) platform::showMessage("Error at WSAStartup()", "");
    logging.trace(3, kUnit, "CameraContainer::CameraContainer", "leave");
}

CameraContainer::~CameraContainer() {
    logging.trace(3, kUnit, "CameraContainer::~CameraContainer", "enter");
    logging.trace(3, kUnit, "CameraContainer::~CameraContainer", "leave");
}

int CameraContainer::merge(std::span<const uint8_t> acknowledge, uint32_t adapterIP, uint32_t adapterMask) {
    // fresh is either deleted or handed to the list, which then owns it. The result is 1 only when
    // it was appended.
    auto* fresh = new Camera(acknowledge, adapterIP, adapterMask);
    String::String freshIP(fresh->getCurrentIPAddressText());
    bool matched = false;
    for (int i = 0; i < cameras.size(); ++i) {
        Camera* known = cameras.at(i);
        // A camera in session answers for any device: we must not replace it under its user.
        bool same = known->isConnected() ||
                    (String::String(known->getMACAddress()) == fresh->getMACAddress() &&
                     String::String(known->getCurrentIPAddressText()) == freshIP &&
                     String::String(known->getModelName()) == fresh->getModelName() &&
                     String::String(known->getSerialNumber()) == fresh->getSerialNumber() &&
                     String::String(known->getManufacturerSpecificInformation()) ==
                         fresh->getManufacturerSpecificInformation());
        if (same) {
            // Every matching entry is marked, not just the first. While any listed camera is
            // connected, every acknowledge matches it, so nothing is appended.
            known->mark();
            matched = true;
        }
    }
    if (matched) {
        delete fresh;
        return 0;
    }
    cameras.append(fresh);
    return 1;
}

int CameraContainer::discover() {
    int changes = 0;
    // Every camera starts the pass as silent; only those matched in merge survive the sweep at the
    // end.
    for (int i = 0; i < cameras.size(); ++i) cameras.at(i)->unmark();

    MACInfo adapters;
    const auto discovery = gvcp::buildDiscoveryCommand();
    uint8_t buffer[gvcp::kReceiveBufferSize];
    for (int a = 0; a < adapters.entries.size(); ++a) {
        MACEntry* entry = adapters.entries.at(a);
        // Adapters with no address or the loopback address are skipped, as are those whose address
        // or mask does not parse.
        if (entry->ipAddress == "0.0.0.0" || entry->ipAddress == "127.0.0.1") continue;
        uint32_t adapterIP = 0;
        uint32_t adapterMask = 0;
        if (!platform::parseIPv4(entry->ipAddress.c_str(), adapterIP) ||
            !platform::parseIPv4(entry->ipMask.c_str(), adapterMask))
            continue;

        platform::UdpSocket socket = platform::UdpSocket::open();
        // These early returns skip the sweep, so a pass cut short removes no camera. Cameras
        // already merged stay marked or added.
        if (!socket.isValid() || !socket.setBroadcast(true) || !socket.setReceiveBufferSize(10000)) return -1;
        if (!socket.bindToAdapter(adapterIP, 0)) return -2;
        socket.sendTo(discovery, {gvcp::kBroadcast, gvcp::kPort});

        for (;;) {
            // Answers are read until a wait times out; that timeout is what ends the collection on
            // this adapter.
            platform::WaitResult wait = socket.waitReadable(50000);
            // A failed wait returns 0 without a sweep, which reads the same as a pass with no
            // changes.
            if (wait == platform::WaitResult::Failed) return 0;
            if (wait == platform::WaitResult::Timeout) break;
            platform::Received received = socket.receiveFrom(buffer);
            if (received.status != platform::ReceiveStatus::Ok) break;
            // An oversized datagram is no acknowledge; it must not end collection for the
            // cameras still answering, or the sweep would drop them.
            if (received.truncated || received.length == 0) continue;
            std::span<const uint8_t> datagram(buffer, received.length);
            // Datagrams that are not discovery acknowledges are ignored and do not end the loop.
            if (gvcp::isDiscoveryAck(datagram)) changes += merge(datagram, adapterIP, adapterMask);
        }
    }

    // The list is walked from the end, so removing index i does not shift entries that are still
    // to be checked.
    for (int i = cameras.size() - 1; i >= 0; --i) {
        if (!cameras.at(i)->isMarked()) {
            cameras.remove(i);
            ++changes;
        }
    }
    return changes;
}
