// Remote-URL patterns: "pattern NUL url" parses the pattern and matches the
// URL against it. Property: the same answer each time, and a pattern's text
// is the text it was read from.

#include <cstddef>
#include <cstdint>

#include "base/url/url.hpp"
#include "base/url/url_pattern.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vindora::base::url::Url;
    using vindora::base::url::UrlPattern;
    using vindora::fuzz::require;

    const auto parts = vindora::fuzz::split_at_nul(vindora::fuzz::as_text(data, size));
    auto pattern = UrlPattern::parse(parts.first);
    if (!pattern) return 0;
    require(pattern->text() == parts.first, "a pattern keeps its text", parts.first);
    auto url = Url::parse(parts.second);
    if (!url) return 0;
    const bool first = pattern->matches(*url);
    auto again = Url::parse(url->href());
    require(again.ok() && pattern->matches(*again) == first, "a URL and its serialization match alike",
            url->href());
    return 0;
}
