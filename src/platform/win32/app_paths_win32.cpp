#include "platform/app_paths.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

base::Error os_error(DWORD code) { return base::make_error(win32::os_error_text(code)); }

}  // namespace

base::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    PWSTR folder = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    if (FAILED(hr) || folder == nullptr) {
        CoTaskMemFree(folder);
        return base::make_error("unknown path");
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    return path / win32::to_utf16(identifier);
}

base::Result<void> write_file_synced(const std::filesystem::path& path, std::string_view contents) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return os_error(GetLastError());
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            DWORD code = GetLastError();
            CloseHandle(file);
            return os_error(code);
        }
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) {
        DWORD code = GetLastError();
        CloseHandle(file);
        return os_error(code);
    }
    if (!CloseHandle(file)) return os_error(GetLastError());
    return base::success();
}

base::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return os_error(GetLastError());
    }
    return base::success();
}

}  // namespace vindora::platform
