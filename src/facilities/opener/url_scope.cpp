/*
 * Decides whether open_url may open an address. Each scope entry is an object whose "url" string
 * is a wildcard pattern. url_pattern_matches compares one pattern with the address, and
 * url_allowed_by_scopes walks all scopes so that any deny match beats every allow match.
 */
#include "facilities/opener/url_scope.hpp"

#include <algorithm>

namespace vindora::facilities::opener {

namespace {

bool entry_matches(const shell::Json& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    auto pattern = entry.find("url");
    if (pattern == entry.end() || !pattern->is_string()) return false;
    return url_pattern_matches(pattern->get_ref<const std::string&>(), url);
}

bool any_matches(const std::vector<shell::Json>& entries, std::string_view url) {
    return std::any_of(entries.begin(), entries.end(), [&](const shell::Json& e) { return entry_matches(e, url); });
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    // Greedy with one point to return to: the last "*" seen takes one more
    // character whenever the rest fails to match. Linear in practice, never
    // exponential.
    std::size_t p = 0;
    std::size_t u = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_u = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_u = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            // Backtrack: the last star takes one more url character and matching resumes after it.
            // For "*b" on "aab" the star takes "", then "a", then "aa" before b matches.
            p = star + 1;
            u = ++star_u;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool url_allowed_by_scopes(const std::vector<shell::CommandScope>& scopes, std::string_view url) {
    bool allowed = false;
    for (const auto& scope : scopes) {
        // A deny in any scope wins, even over an allow already found in an earlier scope.
        if (any_matches(scope.deny, url)) return false;
        allowed = allowed || any_matches(scope.allow, url);
    }
    return allowed;
}

}  // namespace vindora::facilities::opener
