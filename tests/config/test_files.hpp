#pragma once
// Reading the repository's files from the tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>

#include <gcrypt.h>

#include "base/base64/base64.hpp"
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
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt is too old");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
    std::uint8_t digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, text.data(), text.size());
    return "'sha256-" + base::base64::encode(std::span<const std::uint8_t>(digest)) + "'";
}

}  // namespace vindora::config::test
