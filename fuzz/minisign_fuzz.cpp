// The minisign key and signature readers, through the signature check.
// "key NUL signature" reads both; without a NUL the input is the signature,
// checked against a fixed key, so that the signature reader is reached even
// when the fuzzer has no valid key at hand.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "facilities/updater/signature_verifier.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

// The program's updater key (base64 of a minisign public-key file).
constexpr std::string_view kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTJDQzQyNTlCNjk4REYwRApSV1FOMzVpMldVTE1FZ09GVS9LSnVkUVYxU0ZI"
    "bnlwNFpqWXo2dkdxTDNiUThLU2Ficml2ejdPWgo=";

constexpr std::uint8_t kPackage[] = {'p', 'a', 'c', 'k', 'a', 'g', 'e', '\n'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vindora::facilities::updater::verify_update_signature;
    const auto parts = vindora::fuzz::split_at_nul(vindora::fuzz::as_text(data, size));
    const std::span<const std::uint8_t> package(kPackage);
    if (parts.split) {
        (void)verify_update_signature(package, parts.second, parts.first);
    } else {
        (void)verify_update_signature(package, parts.first, kKey);
    }
    return 0;
}
