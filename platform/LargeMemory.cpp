// Ownership of large buffers, the same on every system; taking and giving back the memory is the system's part.
#include "platform/LargeMemory.h"

#include <utility>

namespace platform {

LargeMemory::~LargeMemory() { release(); }

LargeMemory::LargeMemory(LargeMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      largePagesAsked_(std::exchange(other.largePagesAsked_, false)) {}

LargeMemory& LargeMemory::operator=(LargeMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        largePagesAsked_ = std::exchange(other.largePagesAsked_, false);
    }
    return *this;
}

}  // namespace platform
