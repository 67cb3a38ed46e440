// Base64. Properties: decoding is strict, so an accepted text is exactly the
// encoding of what it decodes to; encoding any bytes decodes back to them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/base64/base64.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace base64 = vindora::base::base64;
    using vindora::fuzz::require;
    const auto text = vindora::fuzz::as_text(data, size);

    if (auto decoded = base64::decode(text)) {
        require(base64::encode(*decoded) == text, "an accepted text is the encoding of its bytes", text);
    }
    const auto encoded = base64::encode(std::span<const std::uint8_t>(data, size));
    auto back = base64::decode(encoded);
    require(back.ok() && back->size() == size && std::equal(back->begin(), back->end(), data),
            "encoded bytes decode back to themselves", encoded);
    return 0;
}
