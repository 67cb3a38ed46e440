#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vindora::base::http {

// The value of a Content-Length header: decimal digits with an optional leading
// "+", fitting in 64 bits. Anything else means the length is unknown.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace vindora::base::http
