#pragma once
// Standard base64 (A-Z, a-z, 0-9, "+", "/") with "=" padding. Decoding is strict:
// only the canonical padding is accepted and the unused bits of the last symbol
// must be zero, so every byte string has exactly one accepted text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vindora::base::base64 {

// Failures, checked in this order:
//   "Invalid symbol {byte}, offset {position}." for the first byte outside the
//       alphabet, a "=" included when it stands where no padding can be;
//   "Invalid input length: {symbols}" when the symbols leave a single one over;
//   "Invalid padding" when the padding is not the canonical one;
//   "Invalid last symbol {byte}, offset {position}." when its unused bits are set.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

}  // namespace vindora::base::base64
