// The count of open camera handles and the socket layer's start and stop.
#include "VexowireWinsock/SocketLayerUse.h"

#include "platform/Socket.h"

namespace vexowire {

bool SocketLayerUse::beginOpen() {
    std::lock_guard<std::mutex> guard(mutex_);
    // The flag is cleared on every call, so endOpen undoes only a start made by the beginOpen just
    // before it.
    startedByOpen_ = false;
    if (count_ <= 0) {
        if (!start_()) return false;
        startedByOpen_ = true;
    }
    return true;
}

void SocketLayerUse::endOpen(bool opened) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A failed open counts nothing and stops the layer only if this open started it.
    if (opened)
        ++count_;
    else if (startedByOpen_)
        stop_();
    startedByOpen_ = false;
}

void SocketLayerUse::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    --count_;
    // Every close lowers the count, even a close for a null handle.
    if (count_ <= 0) stop_();
}

int32_t SocketLayerUse::count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}

void SocketLayerUse::replaceLayer(StartFunction start, StopFunction stop) {
    std::lock_guard<std::mutex> guard(mutex_);
    start_ = start;
    stop_ = stop;
}

SocketLayerUse& socketLayerUse() {
    // A function-local static, built once on first use; the language makes that construction
    // thread-safe.
    static SocketLayerUse use(&platform::startSocketLayer, &platform::stopSocketLayer);
    return use;
}

}  // namespace vexowire
