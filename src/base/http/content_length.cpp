/*
 * Reads a Content-Length value as an unsigned 64-bit count, refusing anything but digits after one
 * optional plus sign.
 */
#include "base/http/content_length.hpp"

#include <limits>

namespace vindora::base::http {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Rejects the digit that would overflow. For "18446744073709551616", n is
        // 1844674407370955161 before the last digit 6, which exceeds (max - 6) / 10 =
        // 1844674407370955160, so the result is nullopt.
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace vindora::base::http
