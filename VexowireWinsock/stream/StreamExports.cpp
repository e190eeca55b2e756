// The exported C functions of the stream channel and signalling; nothing thrown inside leaves through them.
#include "VexowireWinsock/VexowireWinsock.h"

#include "VexowireWinsock/stream/Stream.h"

#include <memory>
#include <new>
#include <system_error>
#include <type_traits>

namespace {

// Shared body of the four add-stream exports. A group of 0 makes a unicast stream. It checks the
// arguments, fills the settings and builds the handle. It turns the exceptions the constructor may
// throw into a return code.
Vexowire_RETURN createStream(VexowireCamera* camera, VexowireStream** stream, uint32_t group, uint16_t* port,
                             int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
                             Vexowire_SignalCallback callback, void* context) {
    const std::optional<vexowire::StreamGeometry> geometry = vexowire::streamGeometry(bufferSize, packetSize);
    // A null out-pointer, or a buffer and packet size that streamGeometry rejects, returns the
    // argument error before anything is allocated. The camera and the callback are not checked
    // here.
    if (stream == nullptr || !geometry) return Vexowire_ERROR_STREAM_ARGUMENT;
    vexowire::StreamSettings settings;
    settings.camera = camera;
    settings.group = group;
    // The caller's port is read only for a multicast stream with a port pointer. Every unicast
    // stream passes 0.
    settings.requestedPort = (group != 0 && port != nullptr) ? *port : 0;
    settings.geometry = *geometry;
    settings.bufferCount = bufferCount;
    settings.callback = callback;
    settings.context = context;
    try {
        // The unique_ptr owns the handle until the out-pointer is written, so a throw from the
        // constructor leaves *stream as it was.
        auto handle = std::make_unique<VexowireStream>(settings);
        // The port is written back only when the socket was made and bound. Otherwise *port keeps
        // what the caller passed in, and the stream is still handed out with Vexowire_OK.
        if (port != nullptr && handle->boundPort()) *port = *handle->boundPort();
        *stream = handle.release();
        return Vexowire_OK;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {
    }
    // Reached only through one of the three catch clauses above. Allocation, length and system
    // errors, such as from starting threads or the timer, all give the no-memory code.
    return Vexowire_ERROR_NO_MEMORY;
}

}  // namespace

// Each assertion checks at compile time that an export's signature matches the function-pointer
// type the public header declares for it, so a mismatch fails the build.
static_assert(std::is_same_v<decltype(&addStream), Vexowire_PFN_addStream>);
static_assert(std::is_same_v<decltype(&addStreamFromIP), Vexowire_PFN_addStreamFromIP>);
static_assert(std::is_same_v<decltype(&addMulticastStream), Vexowire_PFN_addMulticastStream>);
static_assert(std::is_same_v<decltype(&addMulticastStreamFromIP), Vexowire_PFN_addMulticastStreamFromIP>);
static_assert(std::is_same_v<decltype(&setMulticastMembership), Vexowire_PFN_setMulticastMembership>);
static_assert(std::is_same_v<decltype(&enableStream), Vexowire_PFN_enableStream>);
static_assert(std::is_same_v<decltype(&getBufferData), Vexowire_PFN_getBufferData>);
static_assert(std::is_same_v<decltype(&closeStream), Vexowire_PFN_closeStream>);
static_assert(std::is_same_v<decltype(&closeMulticastStream), Vexowire_PFN_closeMulticastStream>);
static_assert(std::is_same_v<decltype(&signalCameraConnectionLost), Vexowire_PFN_signalCameraConnectionLost>);
static_assert(std::is_same_v<decltype(&signalCameraMessage), Vexowire_PFN_signalCameraMessage>);
static_assert(std::is_same_v<decltype(&signalMulticastMessage), Vexowire_PFN_signalMulticastMessage>);

extern "C" {

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addStream(VexowireCamera* camera, VexowireStream** stream, uint32_t* addressWord,
                                       uint16_t* port, int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
                                       int32_t, Vexowire_SignalCallback callback, void* context) {
    // The address word is cleared to 0 for a unicast stream. The unnamed int32_t argument is
    // ignored.
    if (addressWord != nullptr) *addressWord = 0;
    return createStream(camera, stream, 0, port, bufferSize, bufferCount, packetSize, callback, context);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addStreamFromIP(VexowireCamera* camera, VexowireStream** stream,
                                             uint32_t* addressWord, uint16_t* port, uint32_t, int32_t bufferSize,
                                             int32_t bufferCount, int32_t packetSize, int32_t ignored2,
                                             Vexowire_SignalCallback callback, void* context) {
    // The unnamed uint32_t argument of the FromIP form is dropped. Everything else goes to
    // addStream unchanged.
    return addStream(camera, stream, addressWord, port, bufferSize, bufferCount, packetSize, ignored2, callback,
                     context);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addMulticastStream(VexowireCamera* camera, VexowireStream** stream,
                                                uint32_t groupAddress, int32_t, int32_t, uint16_t* port,
                                                int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
                                                Vexowire_SignalCallback callback, void* context) {
    // The two unnamed int32_t arguments are ignored. A groupAddress of 0 gives the same unicast
    // stream as addStream.
    return createStream(camera, stream, groupAddress, port, bufferSize, bufferCount, packetSize, callback, context);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addMulticastStreamFromIP(VexowireCamera* camera, VexowireStream** stream,
                                                      uint32_t groupAddress, int32_t ignored1, int32_t ignored2,
                                                      uint16_t* port, uint32_t, int32_t bufferSize,
                                                      int32_t bufferCount, int32_t packetSize,
                                                      Vexowire_SignalCallback callback, void* context) {
    return addMulticastStream(camera, stream, groupAddress, ignored1, ignored2, port, bufferSize, bufferCount,
                              packetSize, callback, context);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL setMulticastMembership(VexowireStream* stream, uint32_t groupAddress, uint8_t join) {
    // A null stream counts as success. Any exception from sendMembership becomes the membership
    // error.
    if (stream == nullptr) return Vexowire_OK;
    try {
        return stream->sendMembership(groupAddress, join != 0) ? Vexowire_OK : Vexowire_ERROR_MEMBERSHIP;
    } catch (...) {
        return Vexowire_ERROR_MEMBERSHIP;
    }
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL enableStream(VexowireStream* stream, uint8_t enable) {
    // Only disabling does something: enable 0 restarts loss counting. Enabling returns OK with no
    // effect.
    if (stream != nullptr && enable == 0) stream->restartLossCounting();
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL getBufferData(VexowireStream* stream, int32_t index, void** data) {
    // *data is cleared first, so it is null on every error return. Negative indexes are rejected
    // before the unsigned cast, so -1 cannot wrap to a large valid-looking index.
    if (data != nullptr) *data = nullptr;
    if (stream == nullptr || index < 0 || static_cast<uint32_t>(index) >= stream->bufferCount())
        return Vexowire_ERROR_BUFFER_INDEX;
    if (data != nullptr) *data = stream->bufferData(static_cast<uint32_t>(index));
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeStream(VexowireStream* stream) {
    // The destructor stops the timer and waits for both threads, so this blocks until they have
    // ended. Deleting null does nothing.
    delete stream;
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeMulticastStream(VexowireStream* stream, uint32_t groupAddress) {
    (void)setMulticastMembership(stream, groupAddress, 0);
    // The leave's result is discarded: the stream is closed even when the leave message could not
    // be sent.
    return closeStream(stream);
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalCameraConnectionLost(VexowireStream* stream) {
    if (stream == nullptr) return Vexowire_OK;
    // The record carries the connection-lost code with no data pointer, zero length and a value of
    // 0.0.
    Vexowire_SIGNAL_RECORD record{Vexowire_SIGNAL_CAMERA_CONNECTION_LOST, nullptr, 0, 0.0};
    stream->signal(record);
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalCameraMessage(VexowireStream* stream, int32_t code, double value) {
    if (stream == nullptr) return Vexowire_OK;
    // The caller's code and value pass into the record unchecked.
    Vexowire_SIGNAL_RECORD record{code, nullptr, 0, value};
    stream->signal(record);
    return Vexowire_OK;
}

VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalMulticastMessage(VexowireStream* stream, uint32_t word1, uint32_t word2,
                                                    uint32_t word3, uint32_t word4) {
    if (stream == nullptr) return Vexowire_OK;
    // Lives only for the callback, as the words go: no byte-order change.
    uint32_t words[4] = {word1, word2, word3, word4};
    // The length is in bytes: four 32-bit words give 16.
    Vexowire_SIGNAL_RECORD record{Vexowire_SIGNAL_MULTICAST_MESSAGE, words, static_cast<int32_t>(sizeof words), 0.0};
    stream->signal(record);
    return Vexowire_OK;
}

}  // extern "C"
