// A camera as discovery found it: construction from the DISCOVERY acknowledge, its identity texts,
// and its descriptor file and location text.
#include "device/CameraContainer.h"

#include "device/CameraRegisters.h"
#include "device/DescriptorLocation.h"
#include "device/GvcpPackets.h"
#include "support/Logging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace camera_detail;

// ---------------------------------------------------------------------------------------------
// Camera: construction and identity

Camera::Camera(std::span<const uint8_t> acknowledge, uint32_t adapterIPHostOrder, uint32_t adapterMaskHostOrder) {
    logging.trace(3, kUnit, "Camera::Camera", "enter");
    adapterIP = adapterIPHostOrder;
    adapterMask = adapterMaskHostOrder;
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
    macText = String::Printf("%04x%08x", macHigh, macLow);
    logging.trace(3, kUnit, "Camera::Camera", "leave");
}

Camera::~Camera() {
    logging.trace(3, kUnit, "Camera::~Camera", "enter");
    if (connected) close();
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
    if (buildNumber >= 0) return buildNumber;
    buildNumber = 0;
    if (manufacturerInfo.startsWith("Build")) {
        buildNumber = manufacturerInfo.substring(6).toInt();
    } else {
        int first = deviceVersion.find('.', 0);
        int last = deviceVersion.rfind(".");
        if (first != last) buildNumber = deviceVersion.substring(last + 1).toInt();
    }
    return buildNumber;
}

const char* Camera::getFirmwareName() {
    firmwareName[kFirmwareNameSize] = '\0';
    if (readmem(kMemFirmwareName, reinterpret_cast<uint8_t*>(firmwareName), kFirmwareNameSize) != 0) {
        std::strncpy(firmwareName, modelName.c_str(), kFirmwareNameSize);
    }
    firmwareName[kFirmwareNameSize] = '\0';
    logging.trace(3, kUnit, "Camera::getFirmwareName", "%s", firmwareName);
    return firmwareName;
}

// ---------------------------------------------------------------------------------------------
// Camera: descriptor file

int Camera::readDescriptorFile() {
    descriptorFileName = String::String();
    descriptorContent.clear();
    descriptorLength = 0;

    uint8_t firstUrl[kFirstUrlSize] = {};
    int status = readmem(kMemFirstUrl, firstUrl, kFirstUrlSize);
    if (status != 0) return status;
    const DescriptorLocation location = parseDescriptorLocation(firstUrl);
    const uint32_t address = location.address;
    const int length = location.length;

    descriptorLength = length;
    descriptorAddress = address;
    // The camera's text decides the length; we do not take its word beyond what a camera can hold.
    if (length < 0 || length > kMaxDescriptorLength) return CameraResult::DescriptorLengthInvalid;

    size_t padded = (static_cast<size_t>(length) + 3) / 4 * 4;
    descriptorContent.assign(padded, 0);
    size_t offset = 0;
    do {
        uint16_t block = static_cast<uint16_t>(std::min<size_t>(kMemoryBlockSize, padded - offset));
        status = readmem(address + static_cast<uint32_t>(offset), descriptorContent.data() + offset, block);
        if (status != 0) return status;
        offset += block;
    } while (offset < padded);

    descriptorFileName = location.fileName;
    return 0;
}

int Camera::writeDescriptorFile(String::String path, String::String announcedName) {
    // The whole file is read before the camera is touched: a read that failed half-way would
    // leave the camera announcing a file it does not hold.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -10;
    struct FileCloser {
        std::FILE* file;
        ~FileCloser() { std::fclose(file); }
    } closer{file};

    if (std::fseek(file, 0, SEEK_END) != 0) return -10;
    long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -10;
    if (size > kMaxDescriptorFileSize) return -11;

    // Blocks of 512 bytes; what follows the file in its last block is filled with line feeds.
    const size_t blocks = std::max<size_t>(1, (static_cast<size_t>(size) + kMemoryBlockSize - 1) / kMemoryBlockSize);
    std::vector<uint8_t> content(blocks * kMemoryBlockSize, 0x0A);
    if (size > 0 && std::fread(content.data(), 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
        return -10;
    // A file that grew since we measured it would lose its tail without a word.
    if (std::fgetc(file) != EOF) return -10;

    const String::String locationText =
        formatDescriptorLocation(announcedName.c_str(), kMemDescriptor, static_cast<uint32_t>(size));
    // The text and its NUL must stay inside the location area; a longer one would overwrite the
    // registers behind it, so we refuse it before touching the camera.
    if (locationText.length() + 1 > kFirstUrlSize) return -2;

    if (writereg(kRegDescriptorUpdate, kDescriptorUpdateBegin) != 0) return -2;
    if (writemem(kMemFirstUrl, reinterpret_cast<const uint8_t*>(locationText.c_str()),
                 static_cast<uint16_t>(locationText.length() + 1)) != 0)
        return -2;
    for (size_t offset = 0; offset < content.size(); offset += kMemoryBlockSize)
        if (writemem(kMemDescriptor + static_cast<uint32_t>(offset), content.data() + offset, kMemoryBlockSize) != 0)
            return -2;

    if (writereg(kRegDescriptorUpdate, kDescriptorUpdateCommit) != 0) return -3;
    return 0;
}

