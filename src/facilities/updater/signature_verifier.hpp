#pragma once
// Checks an update package against its minisign signature and the trusted key.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace vindora::facilities::updater {

// Succeeds when signature_text (base64 of a minisign signature file) is a valid
// signature of package by the key in public_key_text (base64 of a minisign
// public-key file), including the signature over its trusted comment. The key is
// read first, so a broken key is reported even when the signature is broken too.
base::Result<void> verify_update_signature(std::span<const std::uint8_t> package, std::string_view signature_text,
                                           std::string_view public_key_text);

class BackgroundDigest;

// The same check over a package that arrives in pieces. The key and the
// signature are read when it is made; finish reports what verify_update_signature
// would, in the same order. For a prehashed signature each piece goes into the
// digest as it is added, so finish costs two signature checks whatever the
// package's size; a legacy signature is checked over the whole package there.
// With own_thread the digest is computed on a thread of its own, from copies
// of at most about 1 MiB of pieces, so that it keeps pace with a download that
// takes a core by itself.
class PackageVerifier {
public:
    PackageVerifier(std::string_view signature_text, std::string_view public_key_text, bool own_thread = false);
    ~PackageVerifier();
    PackageVerifier(const PackageVerifier&) = delete;
    PackageVerifier& operator=(const PackageVerifier&) = delete;

    // The next piece of the package.
    void add(std::span<const std::uint8_t> piece);
    // package: all pieces added, in order, as one block. Call once.
    base::Result<void> finish(std::span<const std::uint8_t> package);

private:
    struct Checked;
    std::optional<base::Error> failure_;
    std::unique_ptr<Checked> checked_;
    std::unique_ptr<BackgroundDigest> digest_;
    std::uint64_t added_ = 0;
};

}  // namespace vindora::facilities::updater
