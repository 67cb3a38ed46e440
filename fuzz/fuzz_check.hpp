#pragma once
// What every fuzz target shares: a property that fails stops the run with a
// crash the fuzzer reports, together with the input it came from.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vindora::fuzz {

[[noreturn]] inline void property_failed(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property failed: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) property_failed(what, detail);
}

// The input as text, and split in two at its first NUL byte (the second part
// empty when there is none): the inputs of targets that read two texts.
inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

struct TwoTexts {
    std::string_view first;
    std::string_view second;
    bool split = false;
};

inline TwoTexts split_at_nul(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, nul), text.substr(nul + 1), true};
}

}  // namespace vindora::fuzz
