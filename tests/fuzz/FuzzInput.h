// Reads a fuzzer's input as a sequence of small fields; whatever runs out reads as zero or empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data, size) {}

    bool empty() const { return data_.empty(); }
    size_t remaining() const { return data_.size(); }

    uint8_t byte() {
        if (data_.empty()) return 0;
        const uint8_t b = data_[0];
        data_ = data_.subspan(1);
        return b;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) << 16 | u16(); }

    // Up to n bytes.
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, data_.size());
        std::vector<uint8_t> out(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
        data_ = data_.subspan(n);
        return out;
    }
    // A block that announces its length in two bytes first.
    std::vector<uint8_t> block() { return bytes(u16()); }
    std::vector<uint8_t> rest() { return bytes(data_.size()); }
    // Text up to the next NUL (dropped) or the end.
    std::string text() {
        const auto end = std::find(data_.begin(), data_.end(), uint8_t{0});
        std::string out(data_.begin(), end);
        data_ = data_.subspan(std::min(data_.size(), out.size() + 1));
        return out;
    }

private:
    std::span<const uint8_t> data_;
};

// A fault in the code under test that does not crash by itself: stop so that the fuzzer reports it.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
