// The library-wide count of open camera handles, which starts and stops the socket layer.
#pragma once

#include <cstdint>
#include <mutex>

namespace vexowire {

class SocketLayerUse {
public:
    using StartFunction = bool (*)();
    using StopFunction = void (*)();

    SocketLayerUse(StartFunction start, StopFunction stop) : start_(start), stop_(stop) {}

    // Before a handle is opened: starts the layer when no handle is counted. False when the
    // layer could not be started; nothing is counted then.
    bool beginOpen();
    // After beginOpen: counts the new handle, or, when it could not be made, undoes the start.
    void endOpen(bool opened);
    // A handle (or a null one) was closed; the close that brings the count to 0 or below stops the
    // layer.
    void close();

    int32_t count() const;
    // Lets tests watch the layer being started and stopped.
    void replaceLayer(StartFunction start, StopFunction stop);

private:
    mutable std::mutex mutex_;
    StartFunction start_;
    StopFunction stop_;
    int32_t count_ = 0;
    bool startedByOpen_ = false;
};

// The instance behind openCamera and closeCamera.
SocketLayerUse& socketLayerUse();

}  // namespace vexowire
