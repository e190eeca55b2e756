// The count of open camera handles and the socket layer's start and stop.
#include "VexowireWinsock/control/SocketLayerUse.h"

#include "platform/Socket.h"

namespace vexowire {

void SocketLayerUse::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    --count_;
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
    static SocketLayerUse use(&platform::startSocketLayer, &platform::stopSocketLayer);
    return use;
}

}  // namespace vexowire
