// SHA-256 through the system's library: the published test vectors, and a stream fed in pieces of every
// size gives the digest of the whole.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A missing digest prints as text that no hex string matches, so a failed hash fails the
// comparison instead of being dereferenced.
std::string hex(const std::optional<platform::Sha256::Digest>& digest) {
    if (!digest) return "no digest";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High nibble first, lowercase, two characters per byte, as the expected digests are written.
    for (uint8_t b : *digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// A view into the string's bytes, valid only while that string lives; for a temporary such as
// bytesOf("ab"), that means until the end of the full expression that holds the call.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, PublishedVectors) {
    struct Vector {
        std::string message;
        const char* digest;
    };
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message length is printed on failure, since the million-character message is too long to
    // show.
    for (const Vector& v : vectors) EXPECT_EQ(hex(platform::Sha256::of(bytesOf(v.message))), v.digest) << v.message.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 31 + 7);
    const std::string whole = hex(platform::Sha256::of(bytesOf(message)));
    // 63, 64 and 65 fall on either side of SHA-256's 64-byte block, and 999 leaves a last piece of
    // 1 byte.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
        platform::Sha256 hash;
        for (size_t at = 0; at < message.size(); at += piece)
            hash.update(bytesOf(message).subspan(at, std::min(piece, message.size() - at)));
        EXPECT_EQ(hex(hash.finish()), whole) << piece;
    }
}

TEST(Sha256, FinishStartsAfreshAndAMovedHasherGoesOn) {
    platform::Sha256 hash;
    hash.update(bytesOf("ab"));
    platform::Sha256 moved = std::move(hash);
    moved.update(bytesOf("c"));
    EXPECT_EQ(hex(moved.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // After finish the hasher starts over: abc fed after a finish gives abc's digest again, and
    // finishing with nothing fed gives the empty message's digest.
    moved.update(bytesOf("abc"));
    EXPECT_EQ(hex(moved.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(moved.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
