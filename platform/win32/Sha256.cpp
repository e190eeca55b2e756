// SHA-256 on Windows: the system's CNG provider (bcrypt.dll).
#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Once anything failed, no digest of this stream is given.
    bool failed = false;

    State() {
        failed = !succeeded(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        if (!failed) startHash();
    }
    ~State() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // A finished hash object cannot take more data on every Windows: each stream gets a new one.
    void startHash() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        hash = nullptr;
        failed = !succeeded(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

void Sha256::update(std::span<const uint8_t> bytes) {
    if (!state_) state_ = std::make_unique<State>();
    // The system takes at most a ULONG of bytes per call.
    while (!bytes.empty() && !state_->failed) {
        const size_t piece = std::min<size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        if (!succeeded(::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0)))
            state_->failed = true;
        bytes = bytes.subspan(piece);
    }
}

std::optional<Sha256::Digest> Sha256::finish() {
    if (!state_) state_ = std::make_unique<State>();
    Digest digest;
    const bool whole = !state_->failed && succeeded(::BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0));
    if (state_->algorithm != nullptr) state_->startHash();
    if (!whole) return std::nullopt;
    return digest;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

}  // namespace platform
