// What the hash facility does the same on every system.
#include "platform/Sha256.h"

namespace platform {

std::optional<Sha256::Digest> Sha256::of(std::span<const uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

}  // namespace platform
