// Ed25519 and BLAKE2b-512 with libgcrypt.
#include <gcrypt.h>

#include <cstring>
#include <memory>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "facilities/updater/signature_primitives.hpp"

namespace vindora::facilities::updater {
namespace {

// The static local runs the set-up once, even with several threads; after a failed set-up every
// call stops the program.
void ensure_gcrypt() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
        // Only public keys and signatures pass through here: no secure memory needed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready) base::fatal("libgcrypt could not be initialised");
}

struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpRelease>;

}  // namespace

// 60 KiB keeps the message under the 64 KiB bound with room for the rest of the S-expression.
const std::size_t kEd25519MaxMessage = 60 * 1024;

base::Result<bool> ed25519_verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                    const Ed25519PublicKey& public_key) {
    ensure_gcrypt();
    // Longer data would overrun the S-expression's length fields (libgcrypt
    // aborts on them).
    if (message.size() > kEd25519MaxMessage) {
        return base::make_error(base::format(
            "this build cannot check a legacy signature over more than {} bytes; sign the package in minisign's "
            "default (prehashed) form",
            kEd25519MaxMessage));
    }
    // The 64-byte signature is split into its two 32-byte halves, r first and then s.
    constexpr int half = static_cast<int>(std::tuple_size_v<Ed25519Signature> / 2);
    gcry_sexp_t key_raw = nullptr;
    gcry_sexp_t sig_raw = nullptr;
    gcry_sexp_t data_raw = nullptr;
    gcry_error_t key_error = gcry_sexp_build(&key_raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                                             static_cast<int>(public_key.size()), public_key.data());
    // Each expression is owned as soon as it is built, so all three are released on every return
    // path, including the failure below.
    Sexp key(key_raw);
    gcry_error_t sig_error = gcry_sexp_build(&sig_raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", half,
                                             signature.data(), half, signature.data() + half);
    Sexp sig(sig_raw);
    gcry_error_t data_error = gcry_sexp_build(&data_raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                              static_cast<int>(message.size()), message.data());
    Sexp data(data_raw);
    // A failure to build any expression is reported as an invalid signature, not as an error.
    if (key_error != 0 || sig_error != 0 || data_error != 0) return false;
    // gcry_pk_verify gives 0 only for a good signature; any other code counts as false.
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data) {
    ensure_gcrypt();
    Blake2b512Digest digest;
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    return digest;
}

struct Blake2b512Stream::State {
    gcry_md_hd_t hash = nullptr;
};

// Opening the hash handle is not expected to fail; if it does, the program stops instead of
// hashing with no handle.
Blake2b512Stream::Blake2b512Stream() : state_(std::make_unique<State>()) {
    ensure_gcrypt();
    if (gcry_md_open(&state_->hash, GCRY_MD_BLAKE2B_512, 0) != 0) base::fatal("libgcrypt could not start a hash");
}

Blake2b512Stream::~Blake2b512Stream() { gcry_md_close(state_->hash); }

void Blake2b512Stream::update(std::span<const std::uint8_t> data) { gcry_md_write(state_->hash, data.data(), data.size()); }

// gcry_md_read finalizes the hash and points into the handle's memory, so the 64 bytes are copied
// out before the destructor closes it.
Blake2b512Digest Blake2b512Stream::finish() {
    Blake2b512Digest digest;
    std::memcpy(digest.data(), gcry_md_read(state_->hash, GCRY_MD_BLAKE2B_512), digest.size());
    return digest;
}

}  // namespace vindora::facilities::updater
