/*
 * Formats a Win32 error code as the system's message, with trailing line breaks and spaces cut
 * off, followed by "(os error N)".
 */
#include "platform/win32/os_error.hpp"

#include <windows.h>

#include "base/text.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform::win32 {

std::string os_error_text(std::uint32_t code) {
    wchar_t buffer[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // System messages end with a line break.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
        --length;
    }
    std::string message = to_utf8(std::wstring_view(buffer, length)).value_or(std::string());
    // When FormatMessageW finds nothing or the text is not valid UTF-16, the result is, for
    // example, "Unknown error 12345 (os error 12345)".
    if (message.empty()) message = base::format("Unknown error {}", code);
    return base::format("{} (os error {})", message, code);
}

}  // namespace vindora::platform::win32
