#pragma once
// The scope of the page command open_url: which addresses a page may open.

#include <string_view>
#include <vector>

#include "shell/authority.hpp"

namespace vindora::facilities::opener {

// A pattern of a scope entry's "url": "*" stands for any run of characters
// (none included); every other character stands for itself, case counted.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Allowed when an allow entry of some scope matches url and no deny entry of
// any scope does. Entries are objects whose "url" is the pattern; anything
// else matches nothing. Without scopes nothing is allowed.
bool url_allowed_by_scopes(const std::vector<shell::CommandScope>& scopes, std::string_view url);

}  // namespace vindora::facilities::opener
