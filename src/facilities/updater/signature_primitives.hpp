#pragma once
// The two primitives a minisign signature rests on: Ed25519 and BLAKE2b-512.
// Each build links one implementation: libsodium on Linux, libgcrypt on Windows
// (Debian has no mingw build of libsodium).

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.hpp"

namespace vindora::facilities::updater {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

// The longest message ed25519_verify can check: libgcrypt takes the message
// inside an S-expression, whose data are shorter than 64 KiB. Prehashed
// signatures sign 64 bytes; only legacy ones sign the package itself.
extern const std::size_t kEd25519MaxMessage;

// True when signature is a valid Ed25519 signature of message by public_key;
// an error for a message longer than kEd25519MaxMessage.
base::Result<bool> ed25519_verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                    const Ed25519PublicKey& public_key);

// The unkeyed BLAKE2b hash of data with a 64-byte output.
Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data);

// The same hash over data that arrives in pieces: the digest of all pieces
// given to update, in order, is the digest of their concatenation.
class Blake2b512Stream {
public:
    Blake2b512Stream();
    ~Blake2b512Stream();
    Blake2b512Stream(const Blake2b512Stream&) = delete;
    Blake2b512Stream& operator=(const Blake2b512Stream&) = delete;

    void update(std::span<const std::uint8_t> data);
    // Ends the hash; update and finish must not be called again.
    Blake2b512Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vindora::facilities::updater
