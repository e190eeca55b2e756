// Windows implementation of large buffers: committed pages from VirtualAlloc. Large pages there need a privilege
// a camera application does not hold, so small pages it is.
#include "platform/LargeMemory.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace platform {

LargeMemory::LargeMemory(size_t bytes) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    size_ = ((bytes == 0 ? 1 : bytes) + page - 1) / page * page;
    base_ = ::VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (base_ == nullptr) throw std::bad_alloc();
    baseBytes_ = size_;
    data_ = static_cast<uint8_t*>(base_);
    // Committed pages still get their memory at the first touch: touch them now, not under the first frame.
    std::memset(data_, 0, size_);
}

void LargeMemory::release() {
    if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
    data_ = nullptr;
    size_ = baseBytes_ = 0;
}

}  // namespace platform
