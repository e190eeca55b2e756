// Memory for buffers of megabytes that the processor writes through once per use (a stream's frames): taken
// from the system in one piece, zeroed and backed by memory now, and on large pages where the system offers
// them, so that filling a frame misses the processor's address translation cache once per large page instead
// of once per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeMemory {
public:
    LargeMemory() = default;
    // bytes of zeroes (at least one page); throws std::bad_alloc when the system has not that much.
    explicit LargeMemory(size_t bytes);
    ~LargeMemory();
    LargeMemory(LargeMemory&& other) noexcept;
    LargeMemory& operator=(LargeMemory&& other) noexcept;
    LargeMemory(const LargeMemory&) = delete;
    LargeMemory& operator=(const LargeMemory&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Whether the system was asked to back it with large pages (it may still use small ones).
    bool largePagesAsked() const { return largePagesAsked_; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool largePagesAsked_ = false;
};

}  // namespace platform
