#pragma once
// The shell's side of the notification-area icon under Wine, for the tests
// that play it: which tray windows and popup menus a thread has, whether the
// notification area holds an icon, the callbacks the shell sends, and a
// driver that reads and works the popup menu from inside its own loop.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/tray_win32.hpp"

namespace vindora::platform::win32 {

// The windows of one thread (this one unless said) with this class: other
// test programs on the same display have trays and popup menus of their own.
inline std::vector<HWND> own_windows(const wchar_t* class_name, DWORD thread = GetCurrentThreadId()) {
    struct Search {
        std::wstring_view class_name;
        std::vector<HWND> found;
    } search{class_name, {}};
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            GetClassNameW(window, name, static_cast<int>(std::size(name)));
            if (std::wstring_view(name) == wanted->class_name) wanted->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline std::vector<HWND> tray_windows(DWORD thread = GetCurrentThreadId()) {
    return own_windows(kTrayWindowClass, thread);
}

// The popup menu this thread shows, if any.
inline HWND own_popup() {
    for (HWND window : own_windows(L"#32768")) {
        if (IsWindowVisible(window)) return window;
    }
    return nullptr;
}

// Whether the notification area holds the icon of this window: it accepts a
// change of nothing only for an icon it knows.
inline bool icon_shown(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconNumber;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}


// A callback as the shell sends it with NOTIFYICON_VERSION_4.
inline void deliver(HWND window, UINT event, int x = 640, int y = 780) {
    SendMessageW(window, kTrayCallbackMessage, MAKEWPARAM(x, y), MAKELPARAM(event, kTrayIconNumber));
}


// An entry of the popup as the menu holds it while it is shown.
struct ShownEntry {
    bool separator = false;
    std::wstring text;
    bool grayed = false;
    bool checked = false;
    bool operator==(const ShownEntry&) const = default;
};

// Runs inside the popup's own message loop (a thread timer): reads the menu
// the popup shows, then sends the keys. Gives up after a while, so that a
// menu that ignores the keys cannot hang the test.
struct MenuDriver {
    std::vector<UINT> keys;
    std::function<void()> while_shown;
    std::optional<std::vector<ShownEntry>> shown;
    int ticks = 0;
    bool gave_up = false;

    static MenuDriver*& current() {
        static MenuDriver* driver = nullptr;
        return driver;
    }

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        MenuDriver* self = current();
        if (self == nullptr) return;
        if (++self->ticks > 500) {
            self->gave_up = true;
            EndMenu();
            return;
        }
        HWND popup = own_popup();
        if (popup == nullptr || self->shown) return;
        auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        std::vector<ShownEntry> entries;
        for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[256] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = static_cast<UINT>(std::size(text));
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            entries.push_back({(info.fType & MFT_SEPARATOR) != 0, (info.fType & MFT_SEPARATOR) ? L"" : text,
                               (info.fState & MFS_GRAYED) != 0, (info.fState & MFS_CHECKED) != 0});
        }
        self->shown = entries;
        for (UINT key : self->keys) PostMessageW(popup, WM_KEYDOWN, key, 0);
        if (self->while_shown) self->while_shown();
    }

    // Delivers the callback that opens the menu and drives it until it closes.
    void run(HWND window, UINT event) {
        current() = this;
        UINT_PTR timer = SetTimer(nullptr, 0, 20, &MenuDriver::tick);
        deliver(window, event);
        KillTimer(nullptr, timer);
        current() = nullptr;
        EXPECT_FALSE(gave_up) << "the popup menu did not close";
    }
};


}  // namespace vindora::platform::win32
