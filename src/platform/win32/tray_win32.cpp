// The tray icon of Windows: a notification-area icon owned by a hidden window
// of its own, which receives the shell's callbacks and owns the popup menu.
// The window, its icon and every call here belong to the thread that made the
// tray (the main thread); the shell delivers the callbacks to that thread's
// message loop.
#include "platform/tray.hpp"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "base/guarded.hpp"
#include "platform/win32/icon_image.hpp"
#include "platform/win32/os_error.hpp"
#include "platform/win32/tray_win32.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {

namespace win32 {

// The tooltip field holds this many UTF-16 units before its terminator.
constexpr std::size_t kTooltipUnits = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;

std::wstring tooltip_text(const std::string& text) {
    std::wstring wide = win32::to_utf16(text);
    if (wide.size() <= kTooltipUnits) return wide;
    std::size_t cut = kTooltipUnits;
    // Never keep half of a surrogate pair.
    if (wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
    return wide.substr(0, cut);
}

std::wstring menu_text(const std::string& text) {
    std::wstring out;
    for (wchar_t c : win32::to_utf16(text)) {
        if (c == L'&') out.push_back(L'&');
        out.push_back(c == L'\t' ? L' ' : c);
    }
    return out;
}

}  // namespace win32

namespace {

using win32::kTrayCallbackMessage;
using win32::kTrayIconNumber;
using win32::kTrayWindowClass;
using win32::menu_text;
using win32::tooltip_text;

// How often the pointer is looked for while it is over the icon: the shell
// reports moves over the icon but never the pointer leaving it.
constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT kHoverPeriodMs = 200;

UINT menu_state(const MenuEntry& entry) {
    UINT state = entry.enabled ? MFS_ENABLED : MFS_GRAYED;
    if (entry.kind == MenuEntry::Kind::check && entry.checked) state |= MFS_CHECKED;
    return state;
}

// The menu's command ids are the entries' places, from 1: 0 is "nothing chosen".
UINT command_of(std::size_t index) { return static_cast<UINT>(index + 1); }

// What outlives the tray for a callback that is still running when the tray
// goes: a popup menu's loop or a sink that drops the tray.
struct Lifetime {
    bool alive = true;
    HMENU orphan_menu = nullptr;  // left to the popup that still shows it
};

class NotifyAreaTray final : public NativeTray {
public:
    NotifyAreaTray(const TraySpec& spec, TraySink& sink) : spec_(spec), sink_(sink) {}

    NotifyAreaTray(const NotifyAreaTray&) = delete;
    NotifyAreaTray& operator=(const NotifyAreaTray&) = delete;

    ~NotifyAreaTray() override {
        life_->alive = false;
        if (window_ != nullptr) {
            KillTimer(window_, kHoverTimer);
            if (added_) notify(NIM_DELETE);
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        }
        if (menu_open_) {
            // Its loop still uses the menu: it ends it and frees it.
            life_->orphan_menu = menu_;
            EndMenu();
        } else if (menu_ != nullptr) {
            DestroyMenu(menu_);
        }
        if (window_ != nullptr) DestroyWindow(window_);
        if (icon_ != nullptr) DestroyIcon(icon_);
    }

    base::Result<void> open() {
        if (spec_.icon.width != 0 || spec_.icon.height != 0 || !spec_.icon.rgba.empty()) {
            auto icon = win32::icon_from_rgba(spec_.icon);
            if (!icon) return icon.error();
            icon_ = *icon;
        }
        menu_ = CreatePopupMenu();
        if (menu_ == nullptr) return base::make_error("the tray menu could not be made: " + win32::os_error_text(GetLastError()));
        for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
            const MenuEntry& entry = spec_.menu[i];
            std::wstring text = menu_text(entry.text);
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_ID | MIIM_FTYPE;
            info.wID = command_of(i);
            if (entry.kind == MenuEntry::Kind::separator) {
                info.fType = MFT_SEPARATOR;
            } else {
                info.fMask |= MIIM_STATE | MIIM_STRING;
                info.fType = MFT_STRING;
                info.fState = menu_state(entry);
                info.dwTypeData = text.data();
            }
            if (!InsertMenuItemW(menu_, static_cast<UINT>(i), TRUE, &info)) {
                return base::make_error("the tray menu could not be made: " + win32::os_error_text(GetLastError()));
            }
        }

        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.style = CS_DBLCLKS;
        window_class.lpfnWndProc = &NotifyAreaTray::window_procedure;
        window_class.hInstance = module;
        window_class.lpszClassName = kTrayWindowClass;
        // Registered once a process; a second tray finds it there.
        (void)RegisterClassExW(&window_class);
        // A hidden top-level window, not a message-only one: only top-level
        // windows hear the taskbar's "TaskbarCreated" broadcast.
        window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  module, this);
        if (window_ == nullptr) {
            return base::make_error("the tray's window could not be made: " + win32::os_error_text(GetLastError()));
        }
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // A copy run with higher rights still hears the taskbar restart.
        if (taskbar_created_ != 0) ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
        // Without a taskbar yet (early at login) the icon comes with it.
        add();
        return base::success();
    }

    base::Result<void> set_tooltip(const std::string& text) override {
        spec_.tooltip = text;
        if (!added_) return base::success();
        NOTIFYICONDATAW data = icon_data(NIF_TIP | NIF_SHOWTIP);
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return base::make_error("the tray icon's tooltip was refused");
        return base::success();
    }

    base::Result<void> update_item(const MenuEntry& entry) override {
        for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
            MenuEntry& own = spec_.menu[i];
            if (own.kind == MenuEntry::Kind::separator || entry.id.empty() || own.id != entry.id) continue;
            own.text = entry.text;
            own.enabled = entry.enabled;
            own.checked = entry.checked;
            std::wstring text = menu_text(own.text);
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_STATE | MIIM_STRING;
            info.fState = menu_state(own);
            info.dwTypeData = text.data();
            if (!SetMenuItemInfoW(menu_, command_of(i), FALSE, &info)) {
                return base::make_error("menu item " + entry.id + " could not be changed: " +
                                        win32::os_error_text(GetLastError()));
            }
            return base::success();
        }
        return base::make_error("no menu item " + entry.id);
    }

private:
    NOTIFYICONDATAW identity() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = kTrayIconNumber;
        return data;
    }

    void notify(DWORD what) const {
        NOTIFYICONDATAW data = identity();
        Shell_NotifyIconW(what, &data);
    }

    NOTIFYICONDATAW icon_data(UINT flags) {
        NOTIFYICONDATAW data = identity();
        data.uFlags = flags;
        data.uCallbackMessage = kTrayCallbackMessage;
        data.hIcon = icon_;
        std::wstring tip = tooltip_text(spec_.tooltip);
        tip.copy(data.szTip, tip.size());
        data.szTip[tip.size()] = L'\0';
        return data;
    }

    void add() {
        UINT flags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0);
        NOTIFYICONDATAW data = icon_data(flags);
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        // "TaskbarCreated" also comes when only the display's scale changed:
        // the icon is still there and refuses a second add, but takes a change.
        if (!added_) added_ = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
        if (!added_) return;
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<NotifyAreaTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
        if (message == kTrayCallbackMessage) {
            base::guarded([&] { self->on_callback(wparam, lparam); });
            return 0;
        }
        if (message == WM_TIMER && wparam == kHoverTimer) {
            base::guarded([&] { self->on_hover_timer(); });
            return 0;
        }
        if (message != 0 && message == self->taskbar_created_) {
            // The taskbar started again (explorer restarted): it knows no icons.
            self->add();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // NOTIFYICON_VERSION_4: the event in lParam's low word, the anchor in wParam.
    void on_callback(WPARAM wparam, LPARAM lparam) {
        UINT event = LOWORD(lparam);
        POINT anchor{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
        switch (event) {
            case WM_LBUTTONDOWN: report(tray_event::Click{MouseButton::left, ButtonState::down}); break;
            case WM_RBUTTONDOWN: report(tray_event::Click{MouseButton::right, ButtonState::down}); break;
            case WM_MBUTTONDOWN: report(tray_event::Click{MouseButton::middle, ButtonState::down}); break;
            case WM_RBUTTONUP: report(tray_event::Click{MouseButton::right, ButtonState::up}); break;
            case WM_MBUTTONUP: report(tray_event::Click{MouseButton::middle, ButtonState::up}); break;
            case WM_LBUTTONDBLCLK: report(tray_event::DoubleClick{MouseButton::left}); break;
            case WM_RBUTTONDBLCLK: report(tray_event::DoubleClick{MouseButton::right}); break;
            case WM_MBUTTONDBLCLK: report(tray_event::DoubleClick{MouseButton::middle}); break;
            case WM_LBUTTONUP:
            case NIN_KEYSELECT: {
                // Enter or space on the focused icon activates it as a left click does.
                auto life = life_;
                report(tray_event::Click{MouseButton::left, ButtonState::up});
                if (life->alive && spec_.menu_on_left_click) show_menu(anchor);
                break;
            }
            case WM_CONTEXTMENU: show_menu(anchor); break;  // right button up, or the menu key
            case WM_MOUSEMOVE: {
                last_anchor_ = anchor;
                if (hovering_) {
                    report(tray_event::Move{});
                } else {
                    hovering_ = true;
                    SetTimer(window_, kHoverTimer, kHoverPeriodMs, nullptr);
                    report(tray_event::Enter{});
                }
                break;
            }
            default: break;  // NIN_SELECT follows WM_LBUTTONUP; balloons and popups are not ours
        }
    }

    void on_hover_timer() {
        POINT cursor{};
        if (!GetCursorPos(&cursor)) return;
        RECT rect{};
        NOTIFYICONIDENTIFIER icon{};
        icon.cbSize = sizeof(icon);
        icon.hWnd = window_;
        icon.uID = kTrayIconNumber;
        if (FAILED(Shell_NotifyIconGetRect(&icon, &rect))) {
            // No rectangle from the shell: an icon's size around the last move.
            int half_width = GetSystemMetrics(SM_CXSMICON) / 2 + 1;
            int half_height = GetSystemMetrics(SM_CYSMICON) / 2 + 1;
            rect = RECT{last_anchor_.x - half_width, last_anchor_.y - half_height, last_anchor_.x + half_width,
                        last_anchor_.y + half_height};
        }
        if (PtInRect(&rect, cursor)) return;
        KillTimer(window_, kHoverTimer);
        hovering_ = false;
        report(tray_event::Leave{});
    }

    void report(const TrayIconEvent& event) { sink_.on_icon_event(event); }

    // The documented pattern: the owner comes to the foreground so the menu
    // closes when the user clicks elsewhere, and a message after it lets the
    // next popup open at once.
    void show_menu(POINT anchor) {
        if (menu_open_ || menu_ == nullptr) return;
        auto life = life_;
        HWND window = window_;
        HMENU menu = menu_;
        menu_open_ = true;
        SetForegroundWindow(window);
        UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        UINT command = static_cast<UINT>(TrackPopupMenu(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON |
                                                                  TPM_RETURNCMD | TPM_NONOTIFY,
                                                        anchor.x, anchor.y, 0, window, nullptr));
        PostMessageW(window, WM_NULL, 0, 0);
        if (!life->alive) {
            DestroyMenu(life->orphan_menu);
            return;
        }
        menu_open_ = false;
        if (command == 0) {
            // Dismissed: the keyboard's focus goes back to the notification area.
            notify(NIM_SETFOCUS);
            return;
        }
        std::size_t index = command - 1;
        if (index >= spec_.menu.size()) return;
        const MenuEntry& entry = spec_.menu[index];
        if (entry.kind == MenuEntry::Kind::separator || !entry.enabled) return;
        std::string id = entry.id;  // the sink may change the menu or drop the tray
        sink_.on_menu_item(id);
    }

    TraySpec spec_;
    TraySink& sink_;
    std::shared_ptr<Lifetime> life_ = std::make_shared<Lifetime>();
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    bool added_ = false;
    bool menu_open_ = false;
    bool hovering_ = false;
    POINT last_anchor_{};
};

class NotifyAreaTrayService final : public TrayService {
public:
    base::Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, TraySink& sink) override {
        auto tray = std::make_unique<NotifyAreaTray>(spec, sink);
        if (auto opened = tray->open(); !opened) return opened.error();
        return std::unique_ptr<NativeTray>(std::move(tray));
    }
};

}  // namespace

std::unique_ptr<TrayService> make_tray_service() { return std::make_unique<NotifyAreaTrayService>(); }

}  // namespace vindora::platform
