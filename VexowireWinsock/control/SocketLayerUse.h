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

    enum class OpenResult { Opened, LayerFailed, HandleFailed };
    // Opens one handle with make (true when it made one): starts the layer first when no handle
    // is counted, counts the handle, and stops the layer again if it was started for a handle
    // that could not be made.
    template <class Make>
    OpenResult open(Make&& make) {
        std::lock_guard<std::mutex> guard(mutex_);
        bool started = false;
        if (count_ <= 0) {
            if (!start_()) return OpenResult::LayerFailed;
            started = true;
        }
        bool made = false;
        try {
            made = make();
        } catch (...) {
        }
        if (!made) {
            if (started) stop_();
            return OpenResult::HandleFailed;
        }
        ++count_;
        return OpenResult::Opened;
    }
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
};

// The instance behind openCamera and closeCamera.
SocketLayerUse& socketLayerUse();

}  // namespace vexowire
