#pragma once
// A capability's remote-URL pattern: which remote pages it covers. The forms
// and the matching are those of the URL library's patterns
// (base/url/url_pattern.hpp).

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vindora::shell {

class RemoteUrlPattern {
public:
    static base::Result<RemoteUrlPattern> parse(std::string_view text);

    // Whether the page's URL matches; a URL that does not parse matches nothing.
    bool matches(std::string_view url) const;
    const std::string& text() const { return text_; }

private:
    struct Parsed;
    RemoteUrlPattern(std::string text, std::shared_ptr<const Parsed> parsed)
        : text_(std::move(text)), parsed_(std::move(parsed)) {}

    std::string text_;
    std::shared_ptr<const Parsed> parsed_;
};

}  // namespace vindora::shell
