// The procedures' surroundings on the network: each call is the camera object's, the flash loader's or
// the system's own, unchanged.
#include "procedures/NetworkSurroundings.h"

#include "device/CameraRegisters.h"
#include "device/Ping.h"
#include "device/Vexowire.h"
#include "platform/Time.h"
#include "procedures/IpForcing.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// The camera moves at most a block per memory access; a longer span goes in pieces, and the first access
// that fails ends it with its status.
template <typename Byte, typename Access>
int inBlocks(uint32_t address, std::span<Byte> bytes, Access access) {
    for (size_t at = 0; at < bytes.size(); at += kMemoryBlockSize) {
        const auto count = static_cast<uint16_t>(std::min<size_t>(kMemoryBlockSize, bytes.size() - at));
        if (const int status = access(address + static_cast<uint32_t>(at), bytes.data() + at, count)) return status;
    }
    return 0;
}

}  // namespace

// A session is the camera object's own, opened with a binding that it owns from then on. A discovery pass
// may destroy the camera, so the surroundings end every session before one: the session then touches the
// camera no more and answers every access with CameraResult::SessionEnded.
class NetworkSession final : public CameraSession {
public:
    NetworkSession(Camera& camera, std::set<NetworkSession*>& live) : camera_(&camera), live_(live) { live_.insert(this); }
    ~NetworkSession() override {
        end();
        live_.erase(this);
    }
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    void end() {
        if (camera_ != nullptr) camera_->close();
        camera_ = nullptr;
    }

    int readRegister(uint32_t address, uint32_t& value) override {
        return camera_ ? camera_->readreg(address, value) : CameraResult::SessionEnded;
    }
    int writeRegister(uint32_t address, uint32_t value) override {
        return camera_ ? camera_->writereg(address, value) : CameraResult::SessionEnded;
    }
    int readMemory(uint32_t address, std::span<uint8_t> destination) override {
        if (camera_ == nullptr) return CameraResult::SessionEnded;
        return inBlocks(address, destination,
                        [this](uint32_t at, uint8_t* bytes, uint16_t count) { return camera_->readmem(at, bytes, count); });
    }
    int writeMemory(uint32_t address, std::span<const uint8_t> source) override {
        if (camera_ == nullptr) return CameraResult::SessionEnded;
        return inBlocks(address, source, [this](uint32_t at, const uint8_t* bytes, uint16_t count) {
            return camera_->writemem(at, bytes, count);
        });
    }

    std::string firmwareName() override { return camera_ ? camera_->getFirmwareName() : ""; }

    int readDescriptorFile(DescriptorFile& file) override {
        file = {};
        if (camera_ == nullptr) return CameraResult::SessionEnded;
        const int status = camera_->readDescriptorFile();
        file.fileName = camera_->getDescriptorFileName();
        file.address = camera_->getDescriptorAddress();
        file.announcedLength = camera_->getDescriptorLength();
        file.content.assign(camera_->getDescriptorContent(),
                            camera_->getDescriptorContent() + camera_->getDescriptorContentSize());
        return status;
    }
    int writeDescriptorFile(const std::string& path, const std::string& announcedName) override {
        return camera_ ? camera_->writeDescriptorFile(path.c_str(), announcedName.c_str()) : CameraResult::SessionEnded;
    }

private:
    Camera* camera_;
    std::set<NetworkSession*>& live_;
};

namespace {

class NetworkEcho final : public EchoProbe {
public:
    bool echo(uint32_t address, uint32_t timeoutMilliseconds) override { return ping_.echo(address, timeoutMilliseconds); }

private:
    Ping ping_;  // throws its int codes when the system has no echo facility
};

}  // namespace

NetworkSurroundings::~NetworkSurroundings() = default;

void NetworkSurroundings::discover() {
    // Copied first: ending a session takes it out of the set.
    for (NetworkSession* session : std::set<NetworkSession*>(sessions_)) session->end();
    list_.discover();
}

const CameraVector& NetworkSurroundings::cameras() { return list_.cameras; }

int NetworkSurroundings::adaptersSearched() { return list_.adaptersSearched; }

OpenedSession NetworkSurroundings::open(Camera* camera) {
    OpenedSession opened;
    opened.status = camera->open(std::make_unique<Vexowire>(libraryName_), static_cast<int>(kSessionPrivilege));
    if (opened.status == 0) opened.session = std::make_unique<NetworkSession>(*camera, sessions_);
    return opened;
}

ProbeAnswer NetworkSurroundings::probe(Camera* camera, uint32_t timeoutMilliseconds) {
    return camera->probe(timeoutMilliseconds * 1000);
}

int NetworkSurroundings::forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) {
    return camera->forceIP(address, mask, gateway);
}

std::unique_ptr<EchoProbe> NetworkSurroundings::openEchoProbe() { return std::make_unique<NetworkEcho>(); }

uint32_t NetworkSurroundings::randomDraw() { return randomCandidateDraw(); }

int NetworkSurroundings::programImage(ImageLoader loader, uint32_t address, const std::string& path) {
    return ::programImage(loader, address, path);
}

int64_t NetworkSurroundings::clock() { return platform::monotonicMicroseconds(); }

int64_t NetworkSurroundings::utcSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void NetworkSurroundings::sleep(uint32_t milliseconds) { platform::sleepMilliseconds(milliseconds); }

std::optional<SideBySide> NetworkSurroundings::sideBySide() {
    const char* libraryName = libraryName_;
    SideBySide ways;
    ways.forCamera = [libraryName](CameraContainer& list) -> std::unique_ptr<Surroundings> {
        return std::make_unique<NetworkSurroundings>(list, libraryName);
    };
    ways.collect = collectDiscoveryAnswers;
    return ways;
}
