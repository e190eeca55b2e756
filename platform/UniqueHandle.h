// Move-only owners of system handles (sockets, loaded libraries): one template, the close call per system.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

// Owns one handle of the kind Traits describes (Value, invalid(), close()) and closes it when destroyed,
// reset or assigned over. Moving leaves the source invalid.
template <class Traits>
class UniqueHandle {
public:
    using Value = typename Traits::Value;

    UniqueHandle() = default;
    explicit UniqueHandle(Value value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    bool isValid() const { return value_ != Traits::invalid(); }
    // Borrowed: stays owned here.
    Value get() const { return value_; }
    // Gives up ownership without closing.
    Value release() noexcept { return std::exchange(value_, Traits::invalid()); }
    // Closes what is held and takes the new value.
    void reset(Value value = Traits::invalid()) noexcept {
        const Value old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    Value value_ = Traits::invalid();
};

// A socket of either system fits an intptr_t: a descriptor, or a Winsock SOCKET whose invalid value is -1.
struct SocketTraits {
    using Value = intptr_t;
    static constexpr Value invalid() { return -1; }
    static void close(Value socket) noexcept;
};
using SocketHandle = UniqueHandle<SocketTraits>;

// A library loaded at run time.
struct LibraryTraits {
    using Value = void*;
    static constexpr Value invalid() { return nullptr; }
    static void close(Value library) noexcept;
};
using LibraryHandle = UniqueHandle<LibraryTraits>;

}  // namespace platform
