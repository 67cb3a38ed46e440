#pragma once
// Checks an update package against its minisign signature and the trusted key.

#include <cstdint>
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

}  // namespace vindora::facilities::updater
