#pragma once
// Reading the repository's files from the tests.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "config/embedded.hpp"

namespace vindora::config::test {

// Built by the test's build from tests/config/data: /scripts.html, /plain.html.
AssetTable sample_assets();
// /plain.html listed with the hashes of /scripts.html's scripts.
AssetTable mismatched_assets();

inline std::string source_path(const std::string& relative) { return std::string(VINDORA_SOURCE_DIR) + "/" + relative; }

inline std::string read_source(const std::string& relative) {
    std::ifstream in(source_path(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "'sha256-<base64>'" of the text, computed here rather than by the build.
inline std::string sha256_source(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

}  // namespace vindora::config::test
