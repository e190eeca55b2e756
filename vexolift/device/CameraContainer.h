// The camera list, discovery, the camera session and the camera's identity texts.
#pragma once

#include "support/Stringcls.h"
#include "support/Vectortemplate.h"
#include "device/Vexowire.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

// High-resolution stopwatch for timing register accesses.
class SimpleTimestamp {
public:
    SimpleTimestamp();
    int64_t start();
    int64_t stop();
    void reset() { running = false; }
    int64_t elapsedMicroseconds() const;
    // For tests: a stopwatch with given counter values.
    static int64_t elapsedMicroseconds(int64_t startCount, int64_t stopCount, int64_t frequency);

private:
    int64_t frequency = 0;
    int64_t startCount = 0;
    int64_t stopCount = 0;
    bool running = false;
};

// Result codes of the session and descriptor operations beside the camera's GVCP status and the
// library's negative codes.
namespace CameraResult {
inline constexpr int AlreadyConnected = -1;
inline constexpr int OtherDevice = -2;
inline constexpr int NoAnswer = -3;
// The camera announces a descriptor length that no camera memory could hold.
inline constexpr int DescriptorLengthInvalid = -12;
// The session was ended (before a discovery pass, which may destroy its camera): nothing was sent.
inline constexpr int SessionEnded = -13;
}  // namespace CameraResult

// How a camera shows its MAC address (10:20:30:40:00:00) once it has lost its device information: such a
// camera can only be told apart from others by this text.
inline constexpr const char* kPlaceholderMACText = "102030400000";
// Whether a MAC text is that placeholder: the camera it stands for lost its device information.
inline bool isPlaceholderMACText(std::string_view macText) { return macText == kPlaceholderMACText; }

// What a probe of a camera came to.
enum class ProbeAnswer {
    Same,    // the camera answered with its MAC address
    Other,   // another identity answered at its address: it restarted
    None,    // no answer in the time
    Failed,  // the probe could not be sent or waited for; it says nothing of the camera
};

// One discovered device.
class Camera : public VectorObject {
public:
    // Built from a DISCOVERY acknowledge and the adapter it came in on (address and mask in
    // host byte order).
    Camera(std::span<const uint8_t> acknowledge, uint32_t adapterIPHostOrder, uint32_t adapterMaskHostOrder);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Session.
    int open(std::unique_ptr<Vexowire> binding, int mode);
    int close();
    bool isConnected() const { return connected; }
    int readreg(uint32_t address, uint32_t& value);
    int writereg(uint32_t address, uint32_t value);
    int readmem(uint32_t address, uint8_t* destination, uint16_t count);
    int writemem(uint32_t address, const uint8_t* source, uint16_t count);
    // FORCEIP by broadcast from the adapter the camera was found on; 0 when the camera acknowledged it, and
    // the object then carries the new address, mask and gateway.
    int forceIP(uint32_t ip, uint32_t mask, uint32_t gateway);
    // What an acknowledged FORCEIP leaves: the address the camera is reached at from now on.
    void takeAddress(uint32_t ip, uint32_t mask, uint32_t gateway);
    // Asks the camera, without a session, whether it is still there: one DISCOVERY to its address (a
    // broadcast when the address lies outside the adapter's subnet) from the adapter it was found on.
    ProbeAnswer probe(uint32_t timeoutMicroseconds);

    // Identity.
    const char* getModelName();
    const char* getDeviceVersion();
    const char* getManufacturerSpecificInformation();
    const char* getSerialNumber();
    const char* getMACAddress() { return macText.c_str(); }
    // The camera lost its device information: it shows the placeholder MAC text.
    bool showsPlaceholderMAC() const { return isPlaceholderMACText(macText.c_str()); }
    const char* getCurrentIPAddressText();
    uint32_t getCurrentIPAddress();
    int getBuildNumber();
    const char* getFirmwareName();
    uint32_t getSubnetMask() const { return subnetMask; }
    uint32_t getDefaultGateway() const { return defaultGateway; }
    uint32_t getAdapterIP() const { return adapterIP; }
    uint32_t getAdapterMask() const { return adapterMask; }

    // Descriptor file.
    int readDescriptorFile();
    int writeDescriptorFile(String::String path, String::String announcedName);
    const char* getDescriptorFileName() const { return descriptorFileName.c_str(); }
    const uint8_t* getDescriptorContent() const { return descriptorContent.data(); }
    // The bytes read: the announced length padded to whole words, or less after a failed read.
    size_t getDescriptorContentSize() const { return descriptorContent.size(); }
    int getDescriptorLength() const { return descriptorLength; }
    uint32_t getDescriptorAddress() const { return descriptorAddress; }

    // The largest descriptor length we believe a camera announces.
    static constexpr int kMaxDescriptorLength = 16 * 1024 * 1024;
    // The largest descriptor file we write.
    static constexpr long kMaxDescriptorFileSize = 262144;

private:
    int transact(uint16_t command, std::span<const uint8_t> request, std::span<uint8_t> acknowledge);
    void heartbeatLoop();
    void stopHeartbeat();
    void releaseHandle();

    std::atomic<bool> heartbeatStop{false};
    std::unique_ptr<Vexowire> transport;
    std::thread heartbeatThread;
    std::unique_ptr<platform::AutoResetEvent> heartbeatEvent;
    uint32_t specVersion = 0;
    uint32_t deviceMode = 0;
    uint32_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0;
    uint32_t ipConfigCurrent = 0;
    uint32_t currentIP = 0;
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    char firmwareName[65] = {};
    String::String manufacturerName;
    String::String modelName;
    String::String deviceVersion;
    String::String manufacturerInfo;
    String::String serialNumber;
    String::String userDefinedName;
    String::String macText;
    String::String ipText;
    uint32_t adapterIP = 0;
    uint32_t adapterMask = 0;
    bool connected = false;
    VexowireCamera* cameraHandle = nullptr;
    void (*connectionLostHandler)(int status, uint32_t context) = nullptr;
    uint32_t handlerContext = 0;
    int buildNumber = -1;
    String::String descriptorFileName;
    std::vector<uint8_t> descriptorContent;
    int descriptorLength = 0;
    uint32_t descriptorAddress = 0;
};

// The camera list; it owns the cameras.
using CameraVector = VectorTemplate<Camera>;

// What one discovery pass heard, apart from any camera list: each datagram with the adapter it came in on
// (host byte order). A pass cut short (a socket that could not be set up, a failed wait) is not complete:
// its answers are taken, but no camera is removed for its silence.
struct DiscoveryAnswer {
    std::vector<uint8_t> datagram;
    uint32_t adapterIP = 0;
    uint32_t adapterMask = 0;
};
struct DiscoveryPass {
    std::vector<DiscoveryAnswer> answers;
    bool complete = true;
    int failure = 0;  // when not complete: -1 or -2 a socket could not be set up, 0 a wait failed
    int adaptersSearched = 0;  // adapters with an IPv4 address (not loopback) that the pass was sent on
};
// One pass on every adapter, collected only.
DiscoveryPass collectDiscoveryAnswers();

// The program's registry of cameras.
class CameraContainer {
public:
    CameraContainer();
    ~CameraContainer();
    CameraContainer(const CameraContainer&) = delete;
    CameraContainer& operator=(const CameraContainer&) = delete;

    // One discovery pass: the number of cameras added plus removed, -1 or -2 when a socket
    // cannot be set up, 0 when waiting failed.
    int discover();
    // Merges a collected pass into the list as discover does: the number added plus removed, or the
    // failure of a pass cut short.
    int take(const DiscoveryPass& pass);

    // Takes one datagram that arrived during a pass on the adapter (host byte order): a DISCOVERY
    // acknowledge marks the camera it describes, or adds it. 1 when a camera was added.
    int takeAnswer(std::span<const uint8_t> datagram, uint32_t adapterIP, uint32_t adapterMask);
    // Ends a pass: removes and destroys the cameras that did not answer; the number removed.
    int sweep();
    // Starts a pass: every camera counts as silent until it answers.
    void unmarkAll();

    CameraVector cameras;
    // The adapters the last pass broadcast on (with an IPv4 address, not the loopback).
    int adaptersSearched = 0;

private:
    int merge(std::span<const uint8_t> acknowledge, uint32_t adapterIP, uint32_t adapterMask);
};

