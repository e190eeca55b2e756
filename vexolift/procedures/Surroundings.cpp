// What every user of the surroundings shares.
#include "procedures/Surroundings.h"

#include "support/StatusLine.h"

// The function keeps `around` by reference: it must not be called once those surroundings are
// gone.
std::function<void(uint32_t milliseconds)> sleeperOf(Surroundings& around) {
    return [&around](uint32_t milliseconds) { around.sleep(milliseconds); };
}

void waitShown(Surroundings& around, const std::string& what, uint32_t milliseconds) {
    WaitDisplay(what, sleeperOf(around)).sleep(milliseconds);
}

// The first match in list order; null for an empty list or when no camera passes.
Camera* firstCameraWhere(const CameraVector& cameras, const std::function<bool(Camera*)>& rule) {
    for (int i = 0; i < cameras.size(); ++i)
        if (rule(cameras.at(i))) return cameras.at(i);
    return nullptr;
}
