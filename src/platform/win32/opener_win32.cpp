// Opens addresses with the Windows shell's default verb.
#include "platform/opener.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

class ShellExecuteOpener final : public Opener {
public:
    base::Result<void> open(const std::string& target) override {
        std::wstring file = win32::to_utf16(target);
        // The default verb on the text, nothing else: no parameters, no
        // working folder, no owner window, no flags.
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = 0;
        info.hwnd = nullptr;
        info.lpVerb = nullptr;
        info.lpFile = file.c_str();
        info.lpParameters = nullptr;
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        SetLastError(ERROR_SUCCESS);
        if (ShellExecuteExW(&info)) return base::success();
        DWORD code = GetLastError();
        // The shell sets the thread's error; should it not, its own answer
        // still tells a missing handler from the rest.
        if (code == ERROR_SUCCESS) {
            bool no_handler = reinterpret_cast<INT_PTR>(info.hInstApp) == SE_ERR_NOASSOC;
            code = no_handler ? ERROR_NO_ASSOCIATION : ERROR_GEN_FAILURE;
        }
        return base::make_error(win32::os_error_text(code));
    }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<ShellExecuteOpener>(); }

}  // namespace vindora::platform
