// The model of one emulated camera: registers, memory, control privilege, reboot, flash loader, stream source
// and fault switches. No sockets: the front end hands it datagrams and the time, and sends what it returns.
#pragma once

#include "Bytes.h"
#include "Config.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Ms = std::chrono::milliseconds;

// Which of the camera's sockets a datagram came in on or leaves by.
enum class Channel { Gvcp, Srec, Pof, Bin, Stream };
const char* channelName(Channel c);

struct Endpoint {
    std::uint32_t ip = 0;  // host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};
std::string endpointText(Endpoint e);

struct Outgoing {
    Channel via = Channel::Gvcp;
    Endpoint to;
    bool broadcast = false;  // to 255.255.255.255 at to.port
    Bytes bytes;
    TimePoint due;
};

// Changes the front end makes to the camera's interface.
struct LinkAction {
    enum Kind { Down, Up, SetAddress } kind = Down;
    std::uint32_t ip = 0, mask = 0, gateway = 0;
};

enum class Power { On, Off };

class Camera {
public:
    Camera(const CameraConfig& config, TimePoint start);

    // A datagram for the camera's GVCP port, a flash-loader port or the stream channel.
    void onDatagram(Channel channel, ByteView bytes, Endpoint from, TimePoint now);
    // Runs what is due by now: privilege expiry, end of programming, end of a reboot, stream packets.
    void advance(TimePoint now);
    // The earliest time at which advance or takeDue has work, if any.
    std::optional<TimePoint> nextEvent() const;
    std::vector<Outgoing> takeDue(TimePoint now);
    std::vector<LinkAction> takeLinkActions();

    // Control-channel operations: they bypass privilege and faults.
    std::uint16_t peekRegister(std::uint32_t address, std::uint32_t& value) const;
    std::uint16_t pokeRegister(std::uint32_t address, std::uint32_t value, TimePoint now);
    std::uint16_t peekMemory(std::uint32_t address, std::uint32_t count, Bytes& out) const;
    std::uint16_t pokeMemory(std::uint32_t address, ByteView data, TimePoint now);
    void reboot(TimePoint now);                          // as if 0xA3E8 := 0xAFFE had been written
    void powerOff(TimePoint now);
    void powerOn(TimePoint now);
    void powerCycle(TimePoint now, unsigned offMs);
    // Streams frames of the given size to a host; every lossEvery-th data packet is held back on first send.
    std::string startStream(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize, unsigned intervalMs,
                            unsigned lossEvery, TimePoint now);

    const CameraConfig& config() const { return config_; }
    Faults& faults() { return faults_; }
    const Bytes& flashImage(FlashVariant v) const { return flash_[int(v)].stored; }
    bool flashComplete(FlashVariant v) const { return flash_[int(v)].state == FlashState::Done; }
    std::string stateText(TimePoint now) const;
    // JSON lines, one per datagram received or event; index is the line number from 0.
    const std::deque<std::string>& log() const { return log_; }
    std::size_t logBase() const { return logBase_; }

    Power power() const { return power_; }
    bool booting() const { return bootAt_.has_value(); }
    std::uint64_t mac() const { return mac_; }
    std::uint32_t ip() const { return ip_; }
    std::uint32_t mask() const { return mask_; }
    std::uint32_t gateway() const { return gateway_; }
    std::string serial() const;
    std::uint32_t ccp() const { return ccp_; }
    std::optional<Endpoint> ccpHolder() const { return holder_; }

private:
    struct Area {
        std::uint32_t base;
        Bytes data;
        bool writable;
    };
    enum class FlashState { Idle, Receiving, Programming, Done };
    struct FlashLoader {
        FlashState state = FlashState::Idle;
        std::uint32_t imageLength = 0, nextOffset = 0, lastOffset = 0, lastSequence = 0;
        bool haveChunk = false;
        Bytes image, stored;
        TimePoint completeAt;
        unsigned replies = 0;
    };
    struct DeviceInfo {
        std::uint32_t macHigh = 0, macLow = 0, words[6] = {};
        Bytes a424, a500, a510;
    };
    struct SentFrame {
        std::uint16_t blockId;
        std::vector<Bytes> packets;
    };
    struct Stream {
        Endpoint to;
        unsigned framesLeft = 0, frameSize = 0, packetSize = 0, intervalMs = 0, lossEvery = 0, dataCount = 0;
        TimePoint nextFrame;
        std::uint16_t nextBlock = 1;
        std::deque<SentFrame> history;
    };

    void boot(TimePoint now);
    void expirePrivilege(TimePoint now);
    void handleGvcp(ByteView bytes, Endpoint from, TimePoint now);
    void handleFlash(Channel channel, ByteView bytes, Endpoint from, TimePoint now);
    void handleResend(ByteView payload, TimePoint now, std::string& logExtra);
    void sendAck(Endpoint to, std::uint16_t status, std::uint16_t answer, std::uint16_t ackId, const Bytes& payload,
                 TimePoint now, bool broadcast);
    void queue(Outgoing o);
    bool dropShare(double share, unsigned& counter);
    void sendFrame(TimePoint now);

    Area* findArea(std::uint32_t address, std::uint32_t count);
    const Area* findArea(std::uint32_t address, std::uint32_t count) const;
    std::uint16_t readWord(std::uint32_t address, std::uint32_t& value) const;
    std::uint16_t writeWord(std::uint32_t address, std::uint32_t value, TimePoint now);
    std::uint16_t faultStatus(std::uint32_t address, std::uint32_t count) const;
    std::uint16_t accessCheck(Endpoint from, bool write, std::uint32_t address) const;
    void setText(std::uint32_t base, const std::string& text);
    void loadDeviceInfo(const DeviceInfo& info);
    DeviceInfo captureDeviceInfo() const;
    void addLog(const std::string& json, TimePoint now);

    CameraConfig config_;
    Faults faults_;
    TimePoint start_;
    Power power_ = Power::On;
    std::optional<TimePoint> bootAt_, shutdownAt_;
    std::vector<Area> areas_;
    std::uint64_t mac_ = 0;
    std::uint32_t ip_ = 0, mask_ = 0, gateway_ = 0;
    std::uint32_t ccp_ = 0, heartbeatMs_ = 3000;
    std::optional<Endpoint> holder_;
    TimePoint holderSeen_;
    std::uint32_t descriptorUpdate_ = 0;
    std::uint32_t calibration_[64] = {};
    std::uint32_t streamPort_ = 0, streamPacketSize_ = 1500, streamDelay_ = 0, streamDest_ = 0;
    std::uint32_t persistentIp_ = 0, persistentMask_ = 0, persistentGateway_ = 0;
    DeviceInfo storedInfo_;   // what survives a reboot; 0xA404 := 1 commits the live registers to it
    std::uint32_t devInfoWords_[6] = {};
    std::uint32_t devMacHigh_ = 0, devMacLow_ = 0;
    bool effectPending_[flashVariantCount] = {};
    FlashLoader flash_[flashVariantCount];
    std::optional<Stream> stream_;
    std::vector<Outgoing> out_;
    std::vector<LinkAction> actions_;
    std::deque<std::string> log_;
    std::size_t logBase_ = 0;
    unsigned gvcpDropCounter_ = 0, flashDropCounter_ = 0;
    std::string firmwareName_, deviceVersion_, model_;
};

}  // namespace camsim
