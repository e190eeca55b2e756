// The exported C functions of VexowireWinsock; nothing thrown inside leaves through them.
#include "VexowireWinsock/VexowireWinsock.h"

#include "VexowireWinsock/control/Camera.h"
#include "VexowireWinsock/control/Gvcp.h"
#include "VexowireWinsock/control/SocketLayerUse.h"

#include <memory>
#include <new>
#include <cstddef>
#include <type_traits>

namespace {

// The header's numbers are the library's version everywhere (file, soname, packages, DLL resource).
constexpr Vexowire_VERSION kLibraryVersion{VEXOWIRE_VERSION_MAJOR, VEXOWIRE_VERSION_MINOR, VEXOWIRE_VERSION_PATCH,
                                           VEXOWIRE_VERSION_BUILD};
constexpr int32_t kDefaultAttempts = 3;
constexpr int32_t kDefaultTimeoutMilliseconds = 200;
constexpr const char* kHyphens = "-----------------------------------------------------------------------------";

uint16_t low16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

}  // namespace

// The entry-point types that binders use must stay those of the exports, calling convention included
// (on 32-bit Windows a mismatch would corrupt the stack).
static_assert(std::is_same_v<decltype(&isVersionCompliant), Vexowire_PFN_isVersionCompliant>);
static_assert(std::is_same_v<decltype(&openCamera), Vexowire_PFN_openCamera>);
static_assert(std::is_same_v<decltype(&closeCamera), Vexowire_PFN_closeCamera>);
static_assert(std::is_same_v<decltype(&GVCPTransport), Vexowire_PFN_GVCPTransport>);
static_assert(std::is_same_v<decltype(&GVCPTransportEx), Vexowire_PFN_GVCPTransportEx>);
static_assert(std::is_same_v<decltype(&registerMessageCallback), Vexowire_PFN_registerMessageCallback>);
static_assert(std::is_same_v<decltype(&getErrorMessage), Vexowire_PFN_getErrorMessage>);
// The version record is read byte by byte by callers of either width.
static_assert(sizeof(Vexowire_VERSION) == 4 && offsetof(Vexowire_VERSION, minorVersion) == 1 &&
              offsetof(Vexowire_VERSION, buildNumber) == 3);

extern "C" {

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL isVersionCompliant(Vexowire_VERSION* libraryVersion,
                                                const Vexowire_VERSION* callerVersion) {
    // The caller's record is read before ours is written, in case both are the same record.
    const bool accepted = callerVersion != nullptr && callerVersion->majorVersion == kLibraryVersion.majorVersion &&
                          callerVersion->minorVersion == kLibraryVersion.minorVersion &&
                          callerVersion->buildNumber <= kLibraryVersion.buildNumber;
    if (libraryVersion != nullptr) *libraryVersion = kLibraryVersion;
    return accepted ? Vexowire_OK : Vexowire_ERROR_VERSION;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL openCamera(VexowireCamera** camera, uint32_t address, int32_t port) {
    if (camera == nullptr) return Vexowire_ERROR_NO_MEMORY;  // nowhere to put a handle
    using Result = vexowire::SocketLayerUse::OpenResult;
    const Result result = vexowire::socketLayerUse().open([&] {
        auto handle = std::make_unique<VexowireCamera>();
        handle->device = platform::Endpoint{address, low16(port)};
        handle->requestId = 1;
        // A socket the system refuses shows up as Vexowire_ERROR_TIMEOUT_NOT_SET at the first exchange.
        handle->socket = platform::UdpSocket::open();
        handle->command.reserve(vexowire::kAcknowledgeBufferSize);
        *camera = handle.release();
        return true;
    });
    if (result == Result::LayerFailed) return Vexowire_ERROR_SOCKET_LAYER;
    if (result == Result::HandleFailed) return Vexowire_ERROR_NO_MEMORY;
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeCamera(VexowireCamera* camera) {
    delete camera;
    vexowire::socketLayerUse().close();
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL GVCPTransportEx(VexowireCamera* camera, int32_t command, int32_t payloadLength,
                                             const void* payload, int32_t acknowledgeSize,
                                             void* acknowledgeBuffer, int32_t attempts,
                                             int32_t timeoutMilliseconds) {
    if (camera == nullptr) return Vexowire_ERROR_TIMEOUT_NOT_SET;
    try {
        return vexowire::transport(*camera, low16(command), low16(payloadLength), payload, low16(acknowledgeSize),
                                   acknowledgeBuffer, attempts, timeoutMilliseconds);
    } catch (...) {
        return Vexowire_ERROR_NO_MEMORY;
    }
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL GVCPTransport(VexowireCamera* camera, int32_t command, int32_t payloadLength,
                                           const void* payload, int32_t acknowledgeSize,
                                           void* acknowledgeBuffer) {
    return GVCPTransportEx(camera, command, payloadLength, payload, acknowledgeSize, acknowledgeBuffer,
                           kDefaultAttempts, kDefaultTimeoutMilliseconds);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL registerMessageCallback(void*, void*, void*, Vexowire_MessageCallback callback,
                                                     void* context) {
    if (callback == nullptr) return Vexowire_OK;
    // Told once at registration; the callback is not kept.
    callback(kHyphens, context);
    callback(" Logging messages from VexowireWinsock.dll", context);
    callback(kHyphens, context);
    callback(" This DLL does not support log messaages.", context);
    callback(" Please use the FilterDriver!", context);
    return Vexowire_OK;
}

VEXOWIRE_API const char* VEXOWIRE_CALL getErrorMessage(Vexowire_RETURN) { return "NULL"; }

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL installFilterDriver(void) { return Vexowire_ERROR_NOT_SUPPORTED; }

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL uninstallFilterDriver(void) { return installFilterDriver(); }

}  // extern "C"
