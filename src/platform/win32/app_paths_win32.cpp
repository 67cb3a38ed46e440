#include "platform/app_paths.hpp"

#include <random>
#include <string>
#include <system_error>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "base/os_error.hpp"
#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

constexpr std::string_view kTempNameSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameAttempts = 16;
constexpr std::size_t kTempNameLength = 12;
constexpr std::wstring_view kTempExtension = L".tmp";
// About a second in all.
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceRetryMilliseconds = 10;

base::Error os_error(DWORD code) { return base::make_error(win32::os_error_text(code)); }

// Whether name is target's name followed by a temporary suffix of a replacement.
bool is_replacement_of(std::wstring_view name, std::wstring_view target) {
    if (name.size() != target.size() + 1 + kTempNameLength + kTempExtension.size()) return false;
    if (!name.starts_with(target) || name[target.size()] != L'.' || !name.ends_with(kTempExtension)) return false;
    for (wchar_t c : name.substr(target.size() + 1, kTempNameLength)) {
        if (c > 0x7f || kTempNameSymbols.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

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

// The folder inherits the access list of the user's profile, which is the
// user's own.
base::Result<void> create_private_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return base::make_error(base::os_error_text(ec));
    return base::success();
}

base::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                         const BeforeReplace& before_replace) {
    // A random name per write: two copies of the program saving the same file
    // must never write into one temporary file.
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kTempNameSymbols.size() - 1);
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        std::wstring suffix = L".";
        for (std::size_t i = 0; i < kTempNameLength; ++i) {
            suffix.push_back(static_cast<wchar_t>(kTempNameSymbols[pick(random)]));
        }
        temp = target;
        temp += suffix + std::wstring(kTempExtension);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_EXISTS || attempt + 1 == kTempNameAttempts) return os_error(code);
        }
    }
    auto fail = [&temp](DWORD code) {
        DeleteFileW(temp.c_str());
        return os_error(code);
    };

    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            DWORD code = GetLastError();
            CloseHandle(file);
            return fail(code);
        }
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) {
        DWORD code = GetLastError();
        CloseHandle(file);
        return fail(code);
    }
    if (!CloseHandle(file)) return fail(GetLastError());
    if (before_replace) {
        if (auto hook = before_replace(temp); !hook) {
            DeleteFileW(temp.c_str());
            return hook.error();
        }
    }
    // Write-through: the rename is on the disk when the call returns, which
    // also covers what syncing the folder does elsewhere. Windows refuses to
    // replace a file that someone holds open, even briefly to read it (another
    // copy of the program, a virus scanner), so such a refusal is tried again
    // for a short while.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return base::success();
        }
        DWORD code = GetLastError();
        bool held_open = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (!held_open || attempt == kReplaceAttempts) return fail(code);
        Sleep(kReplaceRetryMilliseconds);
    }
}

void remove_replacement_leftovers(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path().empty() ? L"." : target.parent_path();
    std::wstring name = target.filename().wstring();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A running replacement holds its file open without sharing deletion,
        // so this fails for it.
        if (is_replacement_of(it->path().filename().wstring(), name)) DeleteFileW(it->path().c_str());
    }
}

}  // namespace vindora::platform
