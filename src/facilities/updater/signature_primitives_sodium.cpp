// Ed25519 and BLAKE2b-512 with libsodium.
#include <sodium.h>

#include <cstdint>

#include "base/fatal.hpp"
#include "facilities/updater/signature_primitives.hpp"

namespace vindora::facilities::updater {
namespace {

// These checks tie the fixed array sizes to libsodium's constants, so a mismatch stops the build
// instead of overrunning a buffer.
static_assert(std::tuple_size_v<Ed25519PublicKey> == crypto_sign_PUBLICKEYBYTES);
static_assert(std::tuple_size_v<Ed25519Signature> == crypto_sign_BYTES);
static_assert(std::tuple_size_v<Blake2b512Digest> == crypto_generichash_BYTES_MAX);

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) base::fatal("libsodium could not be initialised");
}

}  // namespace

// No length bound here: libsodium takes the whole message, so this ed25519_verify never returns an
// error.
const std::size_t kEd25519MaxMessage = SIZE_MAX;

base::Result<bool> ed25519_verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                    const Ed25519PublicKey& public_key) {
    ensure_sodium();
    // crypto_sign_verify_detached returns 0 only for a valid signature.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data) {
    ensure_sodium();
    Blake2b512Digest digest;
    // A null key with length 0 makes the hash unkeyed; the output length is the full 64 bytes of
    // the digest array.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return digest;
}

struct Blake2b512Stream::State {
    crypto_generichash_state hash;
};

Blake2b512Stream::Blake2b512Stream() : state_(std::make_unique<State>()) {
    ensure_sodium();
    // The 64-byte output length is fixed here and must match the size passed to
    // crypto_generichash_final in finish.
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Blake2b512Stream::~Blake2b512Stream() = default;

void Blake2b512Stream::update(std::span<const std::uint8_t> data) {
    crypto_generichash_update(&state_->hash, data.data(), data.size());
}

Blake2b512Digest Blake2b512Stream::finish() {
    Blake2b512Digest digest;
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

}  // namespace vindora::facilities::updater
