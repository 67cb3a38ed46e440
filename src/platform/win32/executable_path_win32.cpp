#include "platform/executable_path.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {

namespace {

// GetModuleFileNameW's longest path, in characters, with its end; and the
// first try, which most paths fit (a longer one takes a few more).
constexpr std::size_t kLongestPath = 32768;
constexpr std::size_t kFirstPathBuffer = 64;

}  // namespace

base::Result<std::string> executable_path() {
    std::wstring buffer(kFirstPathBuffer, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return base::make_error(win32::os_error_text(GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Cut short: try a larger buffer, as far as the longest path.
        if (buffer.size() >= kLongestPath) return base::make_error(win32::os_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(std::min(buffer.size() * 2, kLongestPath));
    }
    auto text = win32::to_utf8(buffer);
    if (!text) return base::make_error("the path of the running executable is not valid UTF-16");
    return std::move(*text);
}

}  // namespace vindora::platform
