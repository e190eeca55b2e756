// The camera configuration that camsim reads at start: identity, network, behaviour and fault switches per camera.
#pragma once

#include "Faults.h"
#include "TextParse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

// What a completed flash image does to the camera at its next reboot.
struct FlashEffect {
    bool eraseDeviceInfo = false;   // MAC becomes 10:20:30:40:00:00, serial number empty, device information zero
    bool eraseCalibration = false;  // calibration registers 0xA800-0xA8FC become 0
    std::optional<std::string> firmwareName;
    std::optional<std::string> deviceVersion;
    std::optional<std::string> modelName;
};

enum class FlashVariant { Srec = 0, Pof = 1, Bin = 2 };
constexpr int flashVariantCount = 3;
const char* flashVariantName(FlashVariant v);
bool parseFlashVariant(const std::string& text, FlashVariant& v);

struct CameraConfig {
    std::string name = "cam";
    std::uint64_t mac = 0x0030'5300'0001;
    // The persistent IP settings (0x064C, 0x065C, 0x066C) and the IP configuration (0x0014: 1 persistent IP,
    // 2 DHCP, 4 link-local). They live in flash: a restart and an erase keep them, and the camera comes up at the
    // persistent address when 0x0014 enables it, at a link-local one otherwise (the lab has no DHCP server).
    std::uint32_t ip = 0, mask = 0xFFFFFF00, gateway = 0;
    std::uint32_t ipConfig = 5;
    std::string netns;      // network namespace to live in (/run/netns/NAME); empty: camsim's own
    std::string interface;  // interface the camera's sockets are tied to; empty: any
    bool manageLink = true; // run "ip" to move the address on FORCEIP and take the link down while off
    std::string manufacturer = "Vexo Imaging";
    std::string model = "VX-1000";
    std::string deviceVersion = "1.0.100";
    std::string manufacturerInfo;
    std::string serial = "00000001";
    std::string userName;
    std::string firmwareName = "VX1000";
    std::string xmlFileName = "camera.xml";
    std::string xml;               // descriptor content, stored at 0x10000
    std::optional<std::string> firstUrl;  // First URL text; default announces the descriptor's true length
    std::uint32_t featureFlags = 0x80000000;   // 0xB088, served at 0xA388; bit 31: 0xA3DC readable
    std::uint32_t rebootCapability = 0x10;     // 0xA3DC; bit 4: reboots on 0xA3E8 := 0xAFFE
    unsigned rebootMs = 3000;
    // A real camera goes on answering for a while after it acknowledged a reboot command, before it goes down.
    unsigned rebootLingerMs = 300;
    unsigned programmingMs = 2000;
    std::uint32_t deviceInfoWords[6] = {0x00010002, 0x20260101, 0, 0, 0, 0};  // 0xA418, 0xA41C, 0xA420, 0xA464, 0xA468, 0xA46C
    std::uint32_t calibration[64] = {};
    FlashEffect flashEffect[flashVariantCount];
    std::uint32_t heartbeatDefaultMs = 3000;
    std::uint32_t streamPacketSize = 1500;
    // Streaming as a GigE Vision client expects it: a descriptor with the image and acquisition features, and
    // AcquisitionStart sending Width x Height Mono8 frames to the stream channel's host and port.
    bool genicam = false;
    std::uint32_t width = 640, height = 480;
    unsigned frameIntervalMs = 50;
    // An acquisition's packets leave in batches on deadlines this far apart.
    unsigned streamTickUs = 100;
    // Runs of equal packets of an acquisition leave as one segmentation-offload send where the kernel has it;
    // 0 sends every packet as a datagram of its own, as a camera does (for measuring receive offload).
    bool streamOffload = true;
    Faults faults;
    ForeignHold hold;  // another host that holds the camera's control channel
    int segment = 0;  // which host adapter's network the lab puts the camera on (lab.sh only)
};

// Parses the configuration text; fills error with "line N: ..." and returns false on the first fault.
// Relative xml_file paths are taken from baseDir.
bool parseConfig(const std::string& text, const std::string& baseDir, std::vector<CameraConfig>& cameras,
                 std::string& error);
// The camera's timings (reboot_ms, reboot_linger_ms, programming_ms, heartbeat_default_ms), which the control
// channel may change while camsim runs; returns an error text, empty on success.
bool isTimingKey(const std::string& key);
std::string applyTiming(CameraConfig& config, const std::string& key, const std::string& value);
bool loadConfigFile(const std::string& path, std::vector<CameraConfig>& cameras, std::string& error);

bool parseMac(const std::string& text, std::uint64_t& mac);
std::string macText(std::uint64_t mac);

}  // namespace camsim
