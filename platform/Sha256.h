// SHA-256 of a byte stream, fed in pieces: a file is hashed as it is read, never held whole for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace platform {

class Sha256 {
public:
    static constexpr size_t kDigestLength = 32;
    using Digest = std::array<uint8_t, kDigestLength>;

    // Ready for the first piece.
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds the next piece of the stream.
    void update(std::span<const uint8_t> bytes);
    // The digest of everything added since the start; the hasher then starts afresh. Nothing when the
    // system's hash failed at any point (then no digest can be trusted).
    std::optional<Digest> finish();

    // The digest of one whole buffer.
    static std::optional<Digest> of(std::span<const uint8_t> bytes);

private:
    // What each system keeps for a running hash.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
