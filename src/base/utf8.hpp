#pragma once
// UTF-8 checks for text that comes from outside (messages, the system).

#include <string>
#include <string_view>

namespace vindora::base {

// Replaces every invalid sequence (each maximal subpart, as Unicode
// recommends) with U+FFFD. Overlong forms, surrogates and values past
// U+10FFFF are invalid.
std::string replace_invalid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace vindora::base
