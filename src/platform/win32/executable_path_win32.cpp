#include "platform/executable_path.hpp"

#include <windows.h>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {

base::Result<std::string> executable_path() {
    // Long paths exceed MAX_PATH: grow until the whole path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return base::make_error(win32::os_error_text(GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        if (buffer.size() >= 32768) return base::make_error(win32::os_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
    auto path = win32::to_utf8(buffer);
    if (!path) return base::make_error("the executable's path is not valid UTF-16");
    return *path;
}

}  // namespace vindora::platform
