/*
 * Trims Unicode white space from UTF-8 text, replaces substrings and compares text without ASCII
 * case. trim_unicode_whitespace walks the bytes with decode_at and tests each decoded code point
 * with is_white_space. Bytes that do not decode are kept as ordinary text.
 */
#include "base/text.hpp"

namespace vindora::base {
namespace {

// Decodes the code point that starts at text[i]; returns its length, 0 when the
// bytes are not a valid sequence.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4; a
    // continuation byte or any other lead gives 0. For C2 A0 the payload 0x02 is shifted left by 6
    // and joined with 0x20, giving U+00A0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c >> 6) != 0x2) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        auto len = decode_at(text, begin, cp);
        // Leading trimming also stops at the first byte that does not decode.
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = begin;  // end of the last non-white-space code point
    for (std::size_t i = begin; i < text.size();) {
        char32_t cp = 0;
        auto len = decode_at(text, i, cp);
        if (len == 0) {  // a stray byte is not white space
            end = ++i;
            continue;
        }
        // Only code points that are not white space move end, so white space after the last of
        // them is dropped. For "  a b  ", begin is 2 and end is 5, which gives "a b". An all-white
        // text ends with begin at the size and gives "".
        if (!is_white_space(cp)) end = i + len;
        i += len;
    }
    return std::string(text.substr(begin, end - begin));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    // The next search starts after the inserted text. With text "aa", from "a" and to "aa", the
    // result is "aaaa", and the loop ends.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only A to Z are folded; bytes of 0x80 and above must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace vindora::base
