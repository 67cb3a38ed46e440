/*
 * Parses label patterns and matches them by a recursive walk. A literal or escaped character
 * compares one byte, and ? skips one whole UTF-8 character. A * tries the rest of the pattern
 * against every later position of the label. parse only refuses an empty pattern and a trailing
 * backslash, so match can always read the character after a backslash.
 */
#include "shell/label_pattern.hpp"

namespace vindora::shell {
namespace {

// The length of the UTF-8 character that begins at text[0].
std::size_t character_length(std::string_view text) {
    // Continuation bytes look like 10xxxxxx. For example, é followed by ! is C3 A9 21, which gives
    // 2. The byte at text[0] always counts as 1.
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return n;
}

bool match(std::string_view pattern, std::string_view label) {
    while (!pattern.empty()) {
        char c = pattern.front();
        if (c == '*') {
            while (!pattern.empty() && pattern.front() == '*') pattern.remove_prefix(1);
            if (pattern.empty()) return true;
            // The rest of the pattern against every rest of the label.
            for (std::size_t at = 0; at <= label.size(); ++at) {
                if (match(pattern, label.substr(at))) return true;
            }
            return false;
        }
        // A literal or ? needs a label character left.
        if (label.empty()) return false;
        if (c == '?') {
            pattern.remove_prefix(1);
            label.remove_prefix(character_length(label));
            continue;
        }
        // The escaped character, even * or ?, is then compared as a plain byte.
        if (c == '\\') pattern.remove_prefix(1);
        if (pattern.front() != label.front()) return false;
        pattern.remove_prefix(1);
        label.remove_prefix(1);
    }
    // The pattern is used up, so the label must be used up too. For example, ma?n matches main but
    // not mains.
    return label.empty();
}

}  // namespace

base::Result<LabelPattern> LabelPattern::parse(std::string_view text) {
    if (text.empty()) return base::make_error("invalid label pattern: empty");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        // Each backslash consumes the character after it. An escaped backslash at the end passes;
        // only an unpaired final one fails.
        if (i + 1 == text.size()) return base::make_error("invalid label pattern: trailing backslash");
        ++i;
    }
    return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const { return match(text_, label); }

}  // namespace vindora::shell
