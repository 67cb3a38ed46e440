#include "shell/webview2/window.hpp"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "platform/win32/utf16.hpp"
#include "shell/webview2/runtime_loader.hpp"

namespace vindora::shell::webview2 {

namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

const wchar_t* const kClassName = L"VindoraWebWindow";

base::Error gone() { return base::make_error("the window is gone"); }

void register_class() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kClassName;
    RegisterClassExW(&cls);
    registered = true;
}

double scale_of(HWND window) {
    UINT dpi = GetDpiForWindow(window);
    return dpi ? dpi / 96.0 : 1.0;
}

// WebView2 runs document-start scripts in every frame; ours belong to the top
// frame only.
std::wstring top_frame_only(const std::string& source) {
    return to_utf16("if (window === window.top) {\n" + source + "\n}");
}

}  // namespace

Win32WebWindow::Win32WebWindow(WindowSink& sink, const WindowSpec& spec)
    : sink_(sink), title_(spec.title), page_scripts_(spec.page_scripts), resizable_(spec.resizable),
      decorated_(spec.decorations) {}

DWORD Win32WebWindow::frame_style() const {
    if (fullscreen_ || !decorated_) return WS_POPUP | WS_CLIPCHILDREN;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!resizable_) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

base::Result<std::unique_ptr<Win32WebWindow>> Win32WebWindow::create(const WindowSpec& spec, WindowSink& sink) {
    if (spec.url.empty()) return base::make_error("a window needs a first page");
    register_class();
    std::unique_ptr<Win32WebWindow> self(new Win32WebWindow(sink, spec));
    HWND hwnd = CreateWindowExW(0, kClassName, to_utf16(spec.title).c_str(), self->frame_style(), CW_USEDEFAULT,
                                CW_USEDEFAULT, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return base::make_error(base::format("cannot create a window (error {})", GetLastError()));
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32WebWindow::window_proc));

    // The inner size is logical pixels at the scale of the window's monitor.
    double scale = scale_of(hwnd);
    auto width = static_cast<std::uint32_t>(std::max(1L, std::lround(spec.width * scale)));
    auto height = static_cast<std::uint32_t>(std::max(1L, std::lround(spec.height * scale)));
    (void)self->set_inner_size(PhysicalSize{width, height});
    if (spec.center) {
        MONITORINFO monitor{sizeof(monitor)};
        RECT outer{};
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor) && GetWindowRect(hwnd, &outer)) {
            const RECT& work = monitor.rcWork;
            int x = work.left + ((work.right - work.left) - (outer.right - outer.left)) / 2;
            int y = work.top + ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2;
            SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    self->pending_url_ = spec.url;
    if (spec.visible) ShowWindow(hwnd, SW_SHOWNORMAL);
    return self;
}

Win32WebWindow::~Win32WebWindow() {
    *self_ = nullptr;
    if (view_) view_->remove_NavigationCompleted(completed_token_);
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    if (hwnd_) {
        HWND hwnd = std::exchange(hwnd_, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
}

void Win32WebWindow::attach(ICoreWebView2Environment* environment) {
    if (!hwnd_ || !environment) return;
    std::weak_ptr<Win32WebWindow*> me = self_;
    auto handler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>::make([me](HRESULT result, ICoreWebView2Controller* controller) {
        auto alive = me.lock();
        if (!alive || !*alive) return S_OK;
        if (FAILED(result) || !controller) {
            base::fatal(hresult_text("error while building Vindora desktop application: the web view cannot be "
                                     "created",
                                     FAILED(result) ? result : E_POINTER));
        }
        (*alive)->on_controller(controller);
        return S_OK;
    });
    HRESULT result = environment->CreateCoreWebView2Controller(hwnd_, handler.get());
    if (FAILED(result)) {
        base::fatal(hresult_text("error while building Vindora desktop application: the web view cannot be created",
                                 result));
    }
}

void Win32WebWindow::on_controller(ICoreWebView2Controller* controller) {
    controller_ = Ref<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
        base::fatal("error while building Vindora desktop application: the web view has no page");
    }
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
        // Release settings: no developer tools, no browser menu or status
        // line. Selection, copy, paste and spell check stay the page's.
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
    }
    for (const auto& script : page_scripts_) view_->AddScriptToExecuteOnDocumentCreated(top_frame_only(script).c_str(), nullptr);

    std::weak_ptr<Win32WebWindow*> me = self_;
    auto completed = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationCompletedEventArgs*>::make(
        [me](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            auto alive = me.lock();
            if (alive && *alive) (*alive)->sink_.on_page_loaded((*alive)->url());
            return S_OK;
        });
    view_->add_NavigationCompleted(completed.get(), &completed_token_);
    fit_view();
    controller_->put_IsVisible(TRUE);
    if (!pending_url_.empty()) view_->Navigate(to_utf16(std::exchange(pending_url_, {})).c_str());
    for (const auto& script : std::exchange(pending_scripts_, {})) view_->ExecuteScript(to_utf16(script).c_str(), nullptr);
}

void Win32WebWindow::fit_view() {
    if (!controller_ || !hwnd_) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    controller_->put_Bounds(client);
}

LRESULT CALLBACK Win32WebWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return base::guarded([&] { return self->handle(message, wparam, lparam); });
}

LRESULT Win32WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
    case WM_CLOSE:
        // Alt+F4, the title bar's and the taskbar's close: the sink decides.
        if (!sink_.on_close_requested()) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: {
        *self_ = nullptr;
        self_ = std::make_shared<Win32WebWindow*>(nullptr);
        if (view_) view_->remove_NavigationCompleted(completed_token_);
        if (controller_) controller_->Close();
        view_.reset();
        controller_.reset();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        // Last: the sink may let go of this window.
        sink_.on_destroyed();
        return 0;
    }
    case WM_SIZE:
        fit_view();
        if (wparam != SIZE_MINIMIZED) {
            sink_.on_resized(PhysicalSize{LOWORD(lparam), HIWORD(lparam)});
        }
        return 0;
    case WM_MOVE:
        if (auto position = outer_position()) sink_.on_moved(*position);
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

base::Result<void> Win32WebWindow::alive() const {
    if (!hwnd_) return gone();
    return base::success();
}

// --- operations ------------------------------------------------------------

base::Result<void> Win32WebWindow::navigate(const std::string& url) {
    if (auto ok = alive(); !ok) return ok;
    if (url.empty()) return base::make_error("cannot navigate to an empty address");
    if (!view_) {
        pending_url_ = url;
        return base::success();
    }
    HRESULT result = view_->Navigate(to_utf16(url).c_str());
    if (FAILED(result)) return base::make_error(hresult_text("cannot navigate to " + url, result));
    return base::success();
}

std::string Win32WebWindow::url() const {
    if (!view_) return pending_url_;
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source))) return {};
    return to_utf8(take_task_string(source)).value_or("");
}

base::Result<void> Win32WebWindow::eval(const std::string& script) {
    if (auto ok = alive(); !ok) return ok;
    if (!view_) {
        pending_scripts_.push_back(script);
        return base::success();
    }
    view_->ExecuteScript(to_utf16(script).c_str(), nullptr);
    return base::success();
}

base::Result<void> Win32WebWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    return base::success();
}

base::Result<void> Win32WebWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_HIDE);
    return base::success();
}

base::Result<void> Win32WebWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return base::success();
}

base::Result<void> Win32WebWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_MINIMIZE);
    return base::success();
}

base::Result<void> Win32WebWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return base::success();
}

base::Result<void> Win32WebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return base::success();
}

base::Result<void> Win32WebWindow::set_fullscreen(bool on) {
    if (auto ok = alive(); !ok) return ok;
    if (on == fullscreen_) return base::success();
    if (on) {
        GetWindowPlacement(hwnd_, &before_fullscreen_);
        MONITORINFO monitor{sizeof(monitor)};
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
        fullscreen_ = true;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        fullscreen_ = false;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
        SetWindowPlacement(hwnd_, &before_fullscreen_);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    return base::success();
}

base::Result<void> Win32WebWindow::set_decorations(bool on) {
    if (auto ok = alive(); !ok) return ok;
    decorated_ = on;
    if (fullscreen_) return base::success();
    // The inner size stays; the frame grows or goes around it.
    auto inner = inner_size();
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (inner) (void)set_inner_size(*inner);
    return base::success();
}

base::Result<void> Win32WebWindow::set_inner_size(PhysicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    RECT rect{0, 0, static_cast<LONG>(std::max<std::uint32_t>(1, size.width)),
              static_cast<LONG>(std::max<std::uint32_t>(1, size.height))};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    AdjustWindowRectExForDpi(&rect, style, FALSE, 0, GetDpiForWindow(hwnd_));
    SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return base::success();
}

base::Result<void> Win32WebWindow::set_outer_position(PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return base::success();
}

base::Result<void> Win32WebWindow::close() {
    if (auto ok = alive(); !ok) return ok;
    // The program's own close: no close request; the sink hears on_destroyed.
    DestroyWindow(hwnd_);
    return base::success();
}

base::Result<bool> Win32WebWindow::is_visible() const {
    if (!hwnd_) return gone();
    return IsWindowVisible(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_minimized() const {
    if (!hwnd_) return gone();
    return IsIconic(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_maximized() const {
    if (!hwnd_) return gone();
    return IsZoomed(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_fullscreen() const {
    if (!hwnd_) return gone();
    return fullscreen_;
}

base::Result<bool> Win32WebWindow::is_decorated() const {
    if (!hwnd_) return gone();
    return decorated_;
}

base::Result<PhysicalSize> Win32WebWindow::inner_size() const {
    if (!hwnd_) return gone();
    RECT client{};
    GetClientRect(hwnd_, &client);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, client.right - client.left)),
                        static_cast<std::uint32_t>(std::max(0L, client.bottom - client.top))};
}

base::Result<PhysicalPosition> Win32WebWindow::outer_position() const {
    if (!hwnd_) return gone();
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    return PhysicalPosition{static_cast<std::int32_t>(outer.left), static_cast<std::int32_t>(outer.top)};
}

namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* out = reinterpret_cast<std::vector<Monitor>*>(data);
    MONITORINFO info{sizeof(info)};
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    UINT dpi_x = 96;
    UINT dpi_y = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
    const RECT& area = info.rcMonitor;
    out->push_back(Monitor{PhysicalPosition{static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top)},
                           PhysicalSize{static_cast<std::uint32_t>(area.right - area.left),
                                        static_cast<std::uint32_t>(area.bottom - area.top)},
                           dpi_x / 96.0});
    return TRUE;
}

}  // namespace

base::Result<std::vector<Monitor>> Win32WebWindow::monitors() const {
    if (!hwnd_) return gone();
    std::vector<Monitor> out;
    EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string Win32WebWindow::title() const { return title_; }

}  // namespace vindora::shell::webview2
