// POSIX implementation of large buffers: an anonymous mapping, on Linux aligned to and advised for transparent
// huge pages once it spans one (the common default lets a program ask for them, but gives them unasked only
// on some systems).
#include "platform/LargeMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kLargePageBytes = size_t{2} << 20;

size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

LargeMemory::LargeMemory(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - kLargePageBytes - page) throw std::bad_alloc();
    const size_t size = roundUp(bytes == 0 ? 1 : bytes, page);
    const bool large = size >= kLargePageBytes;
    // A large page must start on its own boundary: take one more and give back what lies outside.
    const size_t mappedBytes = large ? size + kLargePageBytes : size;
    void* mapped = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<uint8_t*>(mapped);
    if (large) {
        auto* aligned = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(mapped), kLargePageBytes));
        const size_t head = static_cast<size_t>(aligned - start);
        const size_t tail = mappedBytes - head - size;
        if (head != 0) ::munmap(start, head);
        if (tail != 0) ::munmap(aligned + size, tail);
        start = aligned;
#ifdef MADV_HUGEPAGE
        largePagesAsked_ = ::madvise(start, size, MADV_HUGEPAGE) == 0;
#endif
    }
    data_ = start;
    size_ = size;
    // Backed now, not at the first packet of each page: a receive thread must not wait on the system's faults.
    std::memset(data_, 0, size_);
}

void LargeMemory::release() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace platform
