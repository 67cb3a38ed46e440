/*
 * Makes one running copy of the program the owner of a named mutex and a hidden message window,
 * and turns later starts into messages to that copy. claim_single_instance derives the mutex name,
 * window class and window title from the identifier. The first caller gets the mutex and builds
 * the window, whose WindowRecord carries the second-start handler. A later caller finds the mutex
 * taken, looks up the window by class and title, and sends it its working folder and arguments
 * through WM_COPYDATA, which window_procedure decodes and passes to the handler.
 */
#include "platform/single_instance.hpp"

#include <windows.h>

#include "base/guarded.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

// The message's mark among WM_COPYDATA messages.
constexpr ULONG_PTR kSecondStartData = 1542;

// What the message window holds in its user data, for as long as it lives.
struct WindowRecord {
    SecondStartHandler handler;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            // Stores the WindowRecord handed to CreateWindowExW; messages before WM_CREATE find a
            // null record, which the WM_COPYDATA branch checks for.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_DESTROY:
            // The window owns the record from creation on: it is deleted here and the slot
            // cleared, so later messages read null instead of freed memory.
            delete reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (data != nullptr && data->dwData == kSecondStartData && record != nullptr && record->handler) {
                // A null data pointer is read as empty text rather than as cbData bytes from
                // nowhere.
                std::string_view bytes(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
                // A handler that fails ends this start's handling only: the
                // owner goes on hearing later ones.
                base::contained([&] { record->handler(decode_second_start(bytes)); });
            }
            // Returns 1 (handled) for every WM_COPYDATA, including ones with another mark or with
            // no handler.
            return 1;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

class Win32Instance final : public SingleInstance {
public:
    Win32Instance(InstanceRole role, HANDLE mutex, HWND window) : role_(role), mutex_(mutex), window_(window) {}
    ~Win32Instance() override {
        // Kept open until the end: a copy on its own holds the handle too.
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }

    InstanceRole role() const override { return role_; }

    void release() override {
        // Only the owner gives anything up; forwarded and stand-alone copies keep their mutex
        // handle until destruction.
        if (role_ != InstanceRole::owner) return;
        if (mutex_ != nullptr) {
            // Ownership is given up before the handle closes; the mutex outlives this only while
            // other copies still hold handles to it.
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
            mutex_ = nullptr;
        }
        if (window_ != nullptr) {
            DestroyWindow(window_);  // its WM_DESTROY frees the record
            window_ = nullptr;
        }
    }

private:
    InstanceRole role_;
    HANDLE mutex_;
    HWND window_;
};

}  // namespace

std::string current_folder_text() {
    // The first call, with no buffer, returns the size with the terminator. For C:\a that is 5;
    // the second call returns 4, and the string is cut to 4.
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return {};
    std::wstring folder(length, L'\0');
    length = GetCurrentDirectoryW(length, folder.data());
    // A length at or over the buffer means the folder became longer between the calls; the text
    // then comes back empty, as it does when the UTF-8 conversion fails.
    if (length == 0 || length >= folder.size()) return {};
    folder.resize(length);
    return win32::to_utf8(folder).value_or(std::string());
}

std::unique_ptr<SingleInstance> claim_single_instance(std::string_view identifier,
                                                      const std::vector<std::string>& args,
                                                      SecondStartHandler on_second_start) {
    std::string id(identifier);
    std::wstring mutex_name = win32::to_utf16(id + "-sim");
    std::wstring class_name = win32::to_utf16(id + "-sic");
    std::wstring title = win32::to_utf16(id + "-siw");

    // Asks for initial ownership; when the name already exists, the existing mutex is opened
    // without ownership and GetLastError reports ERROR_ALREADY_EXISTS.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        HWND owner = FindWindowW(class_name.c_str(), title.c_str());
        if (owner == nullptr) {
            // The owner has no message window (yet): this copy runs on its own.
            return std::make_unique<Win32Instance>(InstanceRole::stand_alone, mutex, nullptr);
        }
        DWORD process = 0;
        GetWindowThreadProcessId(owner, &process);
        // Passes this process's right to take the foreground to the owner, so it can raise its
        // window while handling the start.
        if (process != 0) AllowSetForegroundWindow(process);
        std::string text = encode_second_start(current_folder_text(), args);
        COPYDATASTRUCT data{};
        data.dwData = kSecondStartData;
        data.cbData = static_cast<DWORD>(text.size());
        data.lpData = text.data();
        // SendMessageW waits until the owner's handler returns, so text stays valid for as long as
        // the owner reads it.
        SendMessageW(owner, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        // Reported as forwarded whether or not the owner handled the message.
        return std::make_unique<Win32Instance>(InstanceRole::forwarded, mutex, nullptr);
    }

    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.style = 0;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = class_name.c_str();
    (void)RegisterClassExW(&window_class);

    // The record reaches WM_CREATE as the creation parameter.
    auto* record = new WindowRecord{std::move(on_second_start)};
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                  class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, module, record);
    if (window == nullptr) {
        delete record;  // no WM_DESTROY will come for it
    } else {
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    }
    // The copy is owner even when no window could be made; it then holds the mutex but hears no
    // later starts.
    return std::make_unique<Win32Instance>(InstanceRole::owner, mutex, window);
}

}  // namespace vindora::platform
