// SHA-256 on Linux: Nettle's implementation.
#include "platform/Sha256.h"

#include <nettle/sha2.h>

namespace platform {

// Keeps Nettle's SHA-256 context in a heap-held State made at construction. update and finish make
// a new State when there is none, as after a move, so a moved-from hasher still works. update
// skips empty input, and finish always returns a digest.
struct Sha256::State {
    sha256_ctx context;
    State() { sha256_init(&context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

void Sha256::update(std::span<const uint8_t> bytes) {
    if (!state_) state_ = std::make_unique<State>();
    if (!bytes.empty()) sha256_update(&state_->context, bytes.size(), bytes.data());
}

std::optional<Sha256::Digest> Sha256::finish() {
    if (!state_) state_ = std::make_unique<State>();
    Digest digest;
    // Nettle's digest call starts the context afresh.
    sha256_digest(&state_->context, digest.size(), digest.data());
    return digest;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

}  // namespace platform
