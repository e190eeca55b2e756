// The camera's registers, memory and control privilege, and the GVCP commands that reach them.
#pragma once

#include "Config.h"
#include "Outbox.h"
#include "Privilege.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

class StreamSource;

// How a datagram reached the camera: sent to its own address, or to a broadcast address.
enum class Delivery { Unicast, Broadcast };

class Registers {
public:
    // The stream source owns the stream channel registers and answers PACKETRESEND.
    Registers(const CameraConfig& config, Faults& faults, Outbox& outbox, StreamSource& stream);

    // Called when 0xA3E8 := 0xAFFE asks for a reboot; ackLeavesMs is how late the acknowledge leaves.
    std::function<void(TimePoint now, unsigned ackLeavesMs)> onReboot;

    // A datagram on the GVCP port.
    void onDatagram(ByteView bytes, Endpoint from, TimePoint now, Delivery delivery = Delivery::Unicast);
    // Ends a control privilege whose holder fell silent; notes the end of a burst of calibration writes.
    void advance(TimePoint now);
    std::optional<TimePoint> nextEvent() const;
    // Power-up state: device information from flash, the address the IP configuration gives, nobody in control.
    void boot(TimePoint now);
    // What a completed flash image does at the restart that follows it.
    void applyFlashEffect(const FlashEffect& effect);

    // Control-channel access: no privilege, no faults.
    std::uint16_t peekRegister(std::uint32_t address, std::uint32_t& value) const;
    std::uint16_t pokeRegister(std::uint32_t address, std::uint32_t value, TimePoint now);
    std::uint16_t peekMemory(std::uint32_t address, std::uint32_t count, Bytes& out) const;
    // skip: word addresses that keep their value (writes the camera acknowledged but lost).
    std::uint16_t pokeMemory(std::uint32_t address, ByteView data, TimePoint now,
                             const std::vector<std::uint32_t>& skip = {});

    std::uint64_t mac() const { return mac_; }
    std::uint32_t ip() const { return ip_; }
    std::uint32_t mask() const { return mask_; }
    std::uint32_t gateway() const { return gateway_; }
    std::string serial() const;
    std::uint32_t persistentIp() const { return persistentIp_; }
    std::uint32_t ipConfig() const { return ipConfig_; }
    std::string userName() const;
    Privilege& privilege() { return privilege_; }
    const Privilege& privilege() const { return privilege_; }
    const std::string& model() const { return model_; }
    const std::string& firmwareName() const { return firmwareName_; }
    const std::string& deviceVersion() const { return deviceVersion_; }
    std::string firstUrlText() const;

private:
    struct Area {
        std::uint32_t base;
        Bytes data;
        bool writable;
    };
    struct DeviceInfo {
        std::uint32_t macHigh = 0, macLow = 0, words[6] = {};
        Bytes a424, a500, a510;
    };

    void sendAck(std::optional<AnswerKind> kind, Endpoint to, std::uint16_t status, std::uint16_t answer, std::uint16_t ackId,
                 const Bytes& payload, TimePoint now, bool broadcast);
    // The steps a host's acknowledged write passes (calibration burst, descriptor location and update).
    void noteWrite(std::uint32_t address, std::uint32_t count, std::uint32_t value, TimePoint now);
    // WRITEREG and WRITEMEM as the network sends them: privilege, error and lost-write faults, then the store.
    // registerWrite: a WRITEREG (only it takes or gives up control through CCP). extra: fields for the log line.
    std::uint16_t networkWrite(Endpoint from, std::uint32_t address, ByteView data, bool registerWrite, TimePoint now,
                               std::string& extra);
    // Where the camera comes up: its persistent address when 0x0014 enables it, a link-local one otherwise.
    void bootAddress(std::uint32_t& ip, std::uint32_t& mask, std::uint32_t& gateway) const;
    Area* findArea(std::uint32_t address, std::uint32_t count);
    const Area* findArea(std::uint32_t address, std::uint32_t count) const;
    std::uint16_t readWord(std::uint32_t address, std::uint32_t& value) const;
    std::uint16_t writeWord(std::uint32_t address, std::uint32_t value, TimePoint now);
    std::uint16_t faultStatus(std::uint32_t address, std::uint32_t count) const;
    void setText(std::uint32_t base, const std::string& text);
    void loadDeviceInfo(const DeviceInfo& info);
    DeviceInfo captureDeviceInfo() const;

    const CameraConfig& config_;
    Faults& faults_;
    Outbox& outbox_;
    StreamSource& stream_;
    std::vector<Area> areas_;
    std::uint64_t mac_ = 0;
    std::uint32_t ip_ = 0, mask_ = 0, gateway_ = 0;
    Privilege privilege_;
    std::uint32_t descriptorUpdate_ = 0;
    std::uint32_t calibration_[64] = {};
    std::uint32_t persistentIp_ = 0, persistentMask_ = 0, persistentGateway_ = 0, ipConfig_ = 5;
    std::optional<TimePoint> lastCalibrationWrite_;  // of the burst of writes a restore makes
    DeviceInfo storedInfo_;  // what survives a reboot; 0xA404 := 1 commits the live registers to it
    std::uint32_t devInfoWords_[6] = {};
    std::uint32_t devMacHigh_ = 0, devMacLow_ = 0;
    unsigned dropCounter_ = 0;
    std::string firmwareName_, deviceVersion_, model_;
};

}  // namespace camsim
