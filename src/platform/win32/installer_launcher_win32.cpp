// Starts update installers through the Windows shell.
#include "platform/installer_launcher.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

using win32::os_error_text;
using win32::to_utf16;
using win32::to_utf8;

class ShellExecuteInstallerLauncher final : public InstallerLauncher {
public:
    // ShellExecuteW with the verb "open", no owner window, no working folder and
    // SW_SHOW; a result above 32 means the installer runs.
    base::Result<void> start(const std::string& program, const std::string& parameters) override;

    // SYSTEMROOT read as UTF-16; nothing when unset or not valid text.
    std::optional<std::string> system_root() const override;
};

base::Result<void> ShellExecuteInstallerLauncher::start(const std::string& program, const std::string& parameters) {
    std::wstring file = to_utf16(program);
    std::wstring words = to_utf16(parameters);
    SetLastError(ERROR_SUCCESS);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), words.c_str(), nullptr, SW_SHOW);
    auto answer = reinterpret_cast<INT_PTR>(result);
    if (answer > 32) return base::success();
    DWORD code = GetLastError();
    // The small answers of ShellExecuteW share their values with the system
    // error codes (2: file not found, 3: path not found, 5: access denied).
    if (code == ERROR_SUCCESS) code = answer == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(answer);
    return base::make_error(os_error_text(code));
}

std::optional<std::string> ShellExecuteInstallerLauncher::system_root() const {
    DWORD size = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return to_utf8(value);
}

}  // namespace

std::unique_ptr<InstallerLauncher> make_installer_launcher() { return std::make_unique<ShellExecuteInstallerLauncher>(); }

}  // namespace vindora::platform
