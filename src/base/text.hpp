#pragma once
// Small text helpers: "{}" formatting (g++ 12 has no std::format), trimming,
// replacing and comparing without ASCII case.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vindora::base {

namespace detail {
inline void append_arg(std::string& out, std::string_view v) { out.append(v); }
inline void append_arg(std::string& out, const std::string& v) { out.append(v); }
inline void append_arg(std::string& out, const char* v) { out.append(v); }
inline void append_arg(std::string& out, char v) { out.push_back(v); }
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, char>) && (!std::is_same_v<T, bool>)
void append_arg(std::string& out, T v) {
    out.append(std::to_string(v));
}

inline void format_into(std::string& out, std::string_view pattern) { out.append(pattern); }

template <class First, class... Rest>
void format_into(std::string& out, std::string_view pattern, First&& first, Rest&&... rest) {
    auto pos = pattern.find("{}");
    if (pos == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, pos));
    append_arg(out, std::forward<First>(first));
    format_into(out, pattern.substr(pos + 2), std::forward<Rest>(rest)...);
}
}  // namespace detail

// Replaces each "{}" in pattern, left to right, with the next argument.
template <class... Args>
std::string format(std::string_view pattern, Args&&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    detail::format_into(out, pattern, std::forward<Args>(args)...);
    return out;
}

// Removes Unicode white space (White_Space property) at both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

// Removes every trailing occurrence of c.
inline std::string_view trim_trailing(std::string_view text, char c) {
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Replaces every occurrence of from, left to right; text put in is not
// searched again. An empty from changes nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Equal when ASCII letters are compared without case; other bytes must match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vindora::base
