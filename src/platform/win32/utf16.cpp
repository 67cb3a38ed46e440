/*
 * Converts between UTF-8 and UTF-16 with the Win32 two-call pattern: one call measures, the second
 * fills.
 */
#include "platform/win32/utf16.hpp"

#include <windows.h>

namespace vindora::platform::win32 {

std::wstring to_utf16(std::string_view text) {
    // Empty input returns at once, because a zero length makes the conversion call fail.
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    // With WC_ERR_INVALID_CHARS, a lone surrogate makes the call return 0, which becomes nullopt.
    if (length == 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace vindora::platform::win32
