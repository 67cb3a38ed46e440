/*
 * Parses the pattern text once through the URL library and keeps the parsed form behind a shared
 * const pointer, so copies of a RemoteUrlPattern share it. Matching parses each URL and passes it
 * to the library pattern.
 */
#include "shell/remote_url_pattern.hpp"

#include "base/url/url.hpp"
#include "base/url/url_pattern.hpp"

namespace vindora::shell {

struct RemoteUrlPattern::Parsed {
    base::url::UrlPattern pattern;
};

base::Result<RemoteUrlPattern> RemoteUrlPattern::parse(std::string_view text) {
    auto pattern = base::url::UrlPattern::parse(text);
    if (!pattern) return pattern.error();
    return RemoteUrlPattern(std::string(text), std::make_shared<const Parsed>(Parsed{std::move(pattern).value()}));
}

bool RemoteUrlPattern::matches(std::string_view url) const {
    auto parsed = base::url::Url::parse(url);
    return parsed && parsed_->pattern.matches(*parsed);
}

}  // namespace vindora::shell
