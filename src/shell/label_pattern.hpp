#pragma once
// Window and web-view label patterns of capabilities: "*" stands for any run
// of characters, "?" for one character, a backslash makes the next character
// literal; everything else matches itself. "main" matches the label main only.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vindora::shell {

class LabelPattern {
public:
    // Refuses an empty pattern and a trailing backslash.
    static base::Result<LabelPattern> parse(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace vindora::shell
