#pragma once
// UTF-8 <-> UTF-16, the text form of every wide Win32 call.

#include <optional>
#include <string>
#include <string_view>

namespace vindora::platform::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

// Nothing when text is not valid UTF-16 (a lone surrogate).
std::optional<std::string> to_utf8(std::wstring_view text);

}  // namespace vindora::platform::win32
