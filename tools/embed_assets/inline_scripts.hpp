#pragma once
// Finds the inline script elements of an HTML page, whose hashes the page's
// content security policy lists.

#include <string>
#include <string_view>
#include <vector>

namespace vindora::tools {

// The exact text between the start and end tag of every <script> element
// without a src attribute, in document order. Comments are skipped; an
// unterminated script element is an error (thrown as std::runtime_error).
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace vindora::tools
