#pragma once
// The shell's application: the handle every callback, command, task and
// thread works through, and what it reaches (windows, tray, menus, state).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "shell/backend.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/ipc.hpp"
#include "shell/runtime.hpp"
#include "shell/state.hpp"

namespace vindora::shell {

namespace detail {
struct AppCore;
struct WindowRecord;
struct MenuItemRecord;
struct TrayRecord;
}  // namespace detail

class ApplicationHandle;
class WebviewWindow;

using NewWindowHandler = std::function<NewWindowResponse(const std::string& url)>;
using DownloadHandler = std::function<bool(WebviewWindow& window, const DownloadEvent& event)>;

// A menu entry shared by the menu, the program's state and handlers. Setters
// run on the main thread: called elsewhere, they hand the change to it and
// wait for the outcome.
class MenuItem {
public:
    const std::string& id() const;
    std::string text() const;
    bool is_enabled() const;
    bool is_check() const;
    bool is_checked() const;
    base::Result<void> set_text(std::string text) const;
    base::Result<void> set_enabled(bool enabled) const;
    base::Result<void> set_checked(bool checked) const;

private:
    friend struct detail::AppCore;
    friend class ApplicationHandle;
    friend class Menu;
    explicit MenuItem(std::shared_ptr<detail::MenuItemRecord> record) : record_(std::move(record)) {}
    std::shared_ptr<detail::MenuItemRecord> record_;
};

// Items and separators in order.
class Menu {
public:
    struct Entry {
        std::optional<MenuItem> item;  // empty: a separator
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    friend class MenuBuilder;
    friend struct detail::AppCore;
    std::vector<Entry> entries_;
};

class MenuBuilder {
public:
    MenuBuilder& item(const MenuItem& item);
    MenuBuilder& separator();
    base::Result<Menu> build();

private:
    Menu menu_;
};

class TrayIcon {
public:
    const std::string& id() const;
    base::Result<void> set_tooltip(std::string text) const;
    std::string tooltip() const;

private:
    friend struct detail::AppCore;
    friend class ApplicationHandle;
    explicit TrayIcon(std::shared_ptr<detail::TrayRecord> record) : record_(std::move(record)) {}
    std::shared_ptr<detail::TrayRecord> record_;
};

struct TrayIconOptions {
    std::string id;
    std::optional<Icon> icon;
    std::optional<Menu> menu;
    std::string tooltip;
    bool menu_on_left_click = true;
    std::function<void(ApplicationHandle&, const std::string& item_id)> on_menu_event;
    std::function<void(ApplicationHandle&, const TrayIconEvent&)> on_icon_event;
};

struct WindowOptions {
    std::string label;
    std::string page;  // path on the embedded-asset origin, for example "setup.html"
    std::string title;
    double width = 800;
    double height = 600;
    bool resizable = true;
    bool decorations = true;
    bool center = false;
    NewWindowHandler on_new_window;
    DownloadHandler on_download;
};

// A window with its web view. Operations run on the main thread (handed to it
// and awaited when called elsewhere); they fail once the window is gone.
class WebviewWindow {
public:
    const std::string& label() const;
    ApplicationHandle app() const;
    base::Result<void> navigate(const std::string& url) const;
    std::string url() const;
    base::Result<void> eval(const std::string& script) const;
    base::Result<void> show() const;
    base::Result<void> hide() const;
    base::Result<void> unminimize() const;
    base::Result<void> minimize() const;
    base::Result<void> maximize() const;
    base::Result<void> set_focus() const;
    base::Result<void> set_fullscreen(bool on) const;
    base::Result<void> set_decorations(bool on) const;
    base::Result<void> set_inner_size(PhysicalSize size) const;
    base::Result<void> set_outer_position(PhysicalPosition position) const;
    base::Result<void> close() const;
    base::Result<bool> is_visible() const;
    base::Result<bool> is_minimized() const;
    base::Result<bool> is_maximized() const;
    base::Result<bool> is_fullscreen() const;
    base::Result<bool> is_decorated() const;
    base::Result<PhysicalSize> inner_size() const;
    base::Result<PhysicalPosition> outer_position() const;
    base::Result<std::vector<Monitor>> monitors() const;
    std::string title() const;

private:
    friend struct detail::AppCore;
    friend struct detail::WindowRecord;
    friend class ApplicationHandle;
    explicit WebviewWindow(std::shared_ptr<detail::WindowRecord> record) : record_(std::move(record)) {}
    template <class R, class F>
    R on_window(F&& f) const;
    std::shared_ptr<detail::WindowRecord> record_;
};

// Cheap to copy; usable from any thread.
class ApplicationHandle {
public:
    const Context& context() const;
    StateRegistry& states() const;
    template <NamedState T>
    bool manage(T value) const {
        return states().manage(std::move(value));
    }
    template <NamedState T, class... Args>
    bool manage(Args&&... args) const {
        return states().template manage<T>(std::forward<Args>(args)...);
    }
    template <NamedState T>
    T& state() const {
        return states().template state<T>();
    }
    template <NamedState T>
    T* try_state() const {
        return states().template try_state<T>();
    }

    Runtime& runtime() const;
    void spawn(Runtime::Task task) const { runtime().spawn(std::move(task)); }

    bool is_main_thread() const;
    // Runs job on the main thread later.
    void run_on_main_thread(std::function<void()> job) const;
    // Runs job on the main thread and waits for it; on the main thread it runs
    // at once. Fails when the event loop has ended.
    base::Result<void> run_on_main_thread_and_wait(std::function<void()> job) const;

    base::Result<WebviewWindow> build_window(WindowOptions options) const;
    std::optional<WebviewWindow> get_webview_window(std::string_view label) const;

    base::Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled) const;
    base::Result<MenuItem> make_check_item(std::string id, std::string text, bool enabled, bool checked) const;
    base::Result<TrayIcon> build_tray(TrayIconOptions options) const;
    std::optional<TrayIcon> tray_by_id(std::string_view id) const;

    // The address under which the program's own pages are served, with path.
    std::string asset_url(std::string_view path) const;

    base::Result<void> add_runtime_capability(const Capability& capability) const;

    // Asks the event loop to end with code; the run-event handler sees the
    // request first and may refuse it only when it carries no code.
    void exit(int code) const;
    // An exit request without a code (what the last window going away sends).
    void request_exit() const;
    // The shell's clean-up that precedes the end of the process.
    void cleanup_before_exit() const;
    // Brings back what cleanup_before_exit removed, when the end it prepared
    // does not come (an installer that did not start).
    void undo_cleanup_before_exit() const;

    // The command line as the process got it (first the program path).
    const std::vector<std::string>& args() const;

private:
    friend struct detail::AppCore;
    friend class Application;
    friend class WebviewWindow;
    explicit ApplicationHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AppCore> core_;
};

}  // namespace vindora::shell
