/*
 * Scans HTML text for script elements and returns, as views into the input, the text between each
 * start tag and its closing "</script". Elements that have a src attribute are left out. The scan
 * moves from one '<' to the next and skips whole comments. For a script start tag it hands off to
 * read_attributes, which steps over attributes, including quoted values that may hold '>', to find
 * where the content begins. The returned views point into html, so that text must outlive them.
 */
#include "inline_scripts.hpp"

#include <cstddef>
#include <stdexcept>

namespace vindora::tools {

namespace {

// This is ASCII only, and only the text side is lowered, so every word passed for matching must
// already be lowercase.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word) {
    // Callers keep pos at or below text.size(), so the subtraction cannot wrap.
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + i]) != word[i]) return false;
    }
    return true;
}

std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view word) {
    for (std::size_t pos = from; pos + word.size() <= text.size(); ++pos) {
        if (starts_with_nocase(text, pos, word)) return pos;
    }
    return std::string_view::npos;
}

// Reads the attributes of a start tag from pos (just after the tag name) to
// its '>'. Returns the position after '>' and whether a src attribute is there.
std::size_t read_attributes(std::string_view html, std::size_t pos, bool& has_src) {
    // Slashes and whitespace between attributes are skipped. A name ends at whitespace, '=', '>'
    // or '/', and a value is quoted or runs to whitespace or '>'.
    has_src = false;
    while (pos < html.size()) {
        char c = html[pos];
        if (is_space(c) || c == '/') {
            ++pos;
            continue;
        }
        if (c == '>') return pos + 1;
        std::string name;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
               html[pos] != '/') {
            name.push_back(lower(html[pos++]));
        }
        if (name == "src") has_src = true;
        while (pos < html.size() && is_space(html[pos])) ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos])) ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                char quote = html[pos++];
                std::size_t end = html.find(quote, pos);
                // A quote that never closes ends the loop and reaches the throw below.
                if (end == std::string_view::npos) break;
                pos = end + 1;
            } else {
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
            }
        }
    }
    // Reached only when the input ends before the tag's '>'.
    throw std::runtime_error("unterminated <script> start tag");
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        // A script tag inside a comment is therefore never seen. An unclosed comment ends the
        // scan, and the rest of the text is ignored.
        if (html.compare(pos, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        // The character after "<script" must be whitespace, '>' or '/', so a tag like <scripts> is
        // passed over. Text that ends right after "<script" is also passed over.
        if (!starts_with_nocase(html, pos, "<script") || pos + 7 >= html.size() ||
            !(is_space(html[pos + 7]) || html[pos + 7] == '>' || html[pos + 7] == '/')) {
            ++pos;
            continue;
        }
        bool has_src = false;
        std::size_t content = read_attributes(html, pos + 7, has_src);
        // The end tag is matched without regard to case and without checking what follows it, so
        // the content stops at the first "</script" text.
        std::size_t end = find_nocase(html, content, "</script");
        if (end == std::string_view::npos) throw std::runtime_error("<script> element without end tag");
        // An empty inline script still yields an empty view.
        if (!has_src) scripts.push_back(html.substr(content, end - content));
        // Resumes just after "</script"; the rest of that end tag is then stepped over one
        // character at a time by the outer search.
        pos = end + 8;
    }
    return scripts;
}

}  // namespace vindora::tools
