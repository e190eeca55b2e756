// Windows implementation of large buffers: committed pages from VirtualAlloc. Large pages there need a privilege
// a camera application does not hold, so small pages it is.
#include "platform/LargeMemory.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace platform {

LargeMemory::LargeMemory(size_t bytes) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    if (bytes > SIZE_MAX - page) throw std::bad_alloc();
    const size_t size = ((bytes == 0 ? 1 : bytes) + page - 1) / page * page;
    void* memory = ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(memory);
    size_ = size;
    // Committed pages still get their memory at the first touch: touch them now, not under the first frame.
    std::memset(data_, 0, size_);
}

void LargeMemory::release() {
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace platform
