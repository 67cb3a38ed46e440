/*
 * Turns native window callbacks into window events and forwards every WebviewWindow operation to
 * the record's NativeWindow through the core's main_calls. A WindowRecord is shared by the core's
 * label-keyed windows map and every WebviewWindow handle made from it. build_window checks the
 * label, builds a WindowSpec from the options and the core's context, creates the native window
 * with the record as its sink, and only then registers the record and tells the facilities.
 * on_destroyed takes the record out of the map and raises an exit request when the map becomes
 * empty. Calls on a destroyed window or a gone application return errors instead of reaching the
 * native window.
 */
#include "shell/webview_window.hpp"

#include "base/text.hpp"
#include "shell/app_core.hpp"
#include "shell/page_bridge.hpp"

namespace vindora::shell {

namespace detail {

namespace {

// Every window event goes to the facilities in their order, then to the
// program's handlers.
void fan_out(AppCore& core, const WebviewWindow& window, const WindowEvent& event) {
    // Facilities run first, in the order they are stored, so the program's handlers see the event
    // after every facility has handled it.
    for (auto& facility : core.facilities) facility->on_window_event(window, event);
    for (auto& handler : core.window_event_handlers) handler(window, event);
}

}  // namespace

// All receivers share one Refusal through the event's pointer, so a single refusal from any
// facility or handler makes this return true.
bool WindowRecord::on_close_requested() {
    auto strong = lock_core(core);
    Refusal refusal;
    // shared_from_this needs the record to be owned by a shared_ptr, which build_window ensures by
    // creating it with make_shared.
    fan_out(*strong, WebviewWindow(shared_from_this()), window_event::CloseRequested{&refusal});
    return refusal.refused();
}

void WindowRecord::on_moved(PhysicalPosition position) {
    auto strong = lock_core(core);
    fan_out(*strong, WebviewWindow(shared_from_this()), window_event::Moved{position});
}

void WindowRecord::on_resized(PhysicalSize size) {
    auto strong = lock_core(core);
    fan_out(*strong, WebviewWindow(shared_from_this()), window_event::Resized{size});
}

void WindowRecord::on_destroyed() {
    // Uses core.lock rather than lock_core, so a destroy arriving after the application is gone is
    // ignored.
    auto strong = core.lock();
    if (!strong) return;
    // Set before the record leaves the map, so on_window callbacks that are already queued fail
    // with "gone" instead of using the native window.
    destroyed = true;
    std::shared_ptr<WindowRecord> self;
    bool last = false;
    {
        std::lock_guard lock(strong->mutex);
        auto it = strong->windows.find(label);
        // The pointer comparison erases the entry only if it is this record. A later window may
        // reuse the label once this one has left the map.
        if (it != strong->windows.end() && it->second.get() == this) {
            self = it->second;
            strong->windows.erase(it);
        }
        // Checked under the same lock as the erase, so only the call that empties the map sees
        // last as true.
        last = strong->windows.empty();
    }
    // self is set only when this call removed the record, so the Destroyed event is sent once per
    // record.
    if (self) fan_out(*strong, WebviewWindow(self), window_event::Destroyed{});
    // The native window is gone; keep the object until the backend returns.
    if (self) strong->backend.post([self] { self->native.reset(); });
    // With no windows left, an exit request with no code is raised.
    if (last) strong->handle_exit_request(std::nullopt);
}

void WindowRecord::on_page_message(const std::string& url, const std::string& message, PageReply reply) {
    dispatch_page_call(*lock_core(core), label, url, message, std::move(reply));
}

NewWindowResponse WindowRecord::on_new_window(const std::string& url) {
    if (!new_window_handler) return NewWindowResponse::deny;
    return new_window_handler(url);
}

bool WindowRecord::on_download(const DownloadEvent& event) {
    auto strong = lock_core(core);
    // With no handler, a Requested event gets false and every other download event gets true.
    if (!download_handler) return !std::holds_alternative<download_event::Requested>(event);
    WebviewWindow window(shared_from_this());
    return download_handler(window, event);
}

void WindowRecord::on_page_loaded(const std::string& url) { (void)url; }

}  // namespace detail

namespace {
// Maps base::Result<X> to X, so on_window can pass main_calls.call the value type. For any other R
// the primary template has no definition, so the call does not compile.
template <class T>
struct result_value;
template <class X>
struct result_value<base::Result<X>> {
    using type = X;
};
}  // namespace

template <class R, class F>
R WebviewWindow::on_window(F&& f) const {
    // The copy is captured by the lambda and keeps the record alive until it runs.
    auto record = record_;
    auto core = record->core.lock();
    if (!core) return base::make_error("the application is gone");
    return core->main_calls.template call<typename result_value<R>::type>([record, f = std::forward<F>(f)]() -> R {
        // Checked when the callback runs rather than when it is queued, because the window may be
        // destroyed in between.
        if (record->destroyed || !record->native) {
            return base::make_error(base::format("window `{}` is gone", record->label));
        }
        return f(*record->native);
    });
}

const std::string& WebviewWindow::label() const { return record_->label; }
ApplicationHandle WebviewWindow::app() const { return ApplicationHandle(detail::lock_core(record_->core)); }

base::Result<void> WebviewWindow::navigate(const std::string& url) const {
    return on_window<base::Result<void>>([url](NativeWindow& w) { return w.navigate(url); });
}
std::string WebviewWindow::url() const {
    auto r = on_window<base::Result<std::string>>([](NativeWindow& w) -> base::Result<std::string> { return w.url(); });
    // Any error, including a gone window, becomes an empty string.
    return r ? r.value() : std::string();
}
std::string WebviewWindow::title() const {
    auto r = on_window<base::Result<std::string>>([](NativeWindow& w) -> base::Result<std::string> { return w.title(); });
    return r ? r.value() : std::string();
}
base::Result<void> WebviewWindow::eval(const std::string& script) const {
    return on_window<base::Result<void>>([script](NativeWindow& w) { return w.eval(script); });
}
base::Result<void> WebviewWindow::show() const { return on_window<base::Result<void>>([](NativeWindow& w) { return w.show(); }); }
base::Result<void> WebviewWindow::hide() const { return on_window<base::Result<void>>([](NativeWindow& w) { return w.hide(); }); }
base::Result<void> WebviewWindow::unminimize() const {
    return on_window<base::Result<void>>([](NativeWindow& w) { return w.unminimize(); });
}
base::Result<void> WebviewWindow::minimize() const {
    return on_window<base::Result<void>>([](NativeWindow& w) { return w.minimize(); });
}
base::Result<void> WebviewWindow::maximize() const {
    return on_window<base::Result<void>>([](NativeWindow& w) { return w.maximize(); });
}
base::Result<void> WebviewWindow::set_focus() const {
    return on_window<base::Result<void>>([](NativeWindow& w) { return w.set_focus(); });
}
base::Result<void> WebviewWindow::set_fullscreen(bool on) const {
    return on_window<base::Result<void>>([on](NativeWindow& w) { return w.set_fullscreen(on); });
}
base::Result<void> WebviewWindow::set_decorations(bool on) const {
    return on_window<base::Result<void>>([on](NativeWindow& w) { return w.set_decorations(on); });
}
base::Result<void> WebviewWindow::set_inner_size(PhysicalSize size) const {
    return on_window<base::Result<void>>([size](NativeWindow& w) { return w.set_inner_size(size); });
}
base::Result<void> WebviewWindow::set_outer_position(PhysicalPosition position) const {
    return on_window<base::Result<void>>([position](NativeWindow& w) { return w.set_outer_position(position); });
}
base::Result<void> WebviewWindow::close() const {
    return on_window<base::Result<void>>([](NativeWindow& w) { return w.close(); });
}
base::Result<bool> WebviewWindow::is_visible() const {
    return on_window<base::Result<bool>>([](NativeWindow& w) { return w.is_visible(); });
}
base::Result<bool> WebviewWindow::is_minimized() const {
    return on_window<base::Result<bool>>([](NativeWindow& w) { return w.is_minimized(); });
}
base::Result<bool> WebviewWindow::is_maximized() const {
    return on_window<base::Result<bool>>([](NativeWindow& w) { return w.is_maximized(); });
}
base::Result<bool> WebviewWindow::is_fullscreen() const {
    return on_window<base::Result<bool>>([](NativeWindow& w) { return w.is_fullscreen(); });
}
base::Result<bool> WebviewWindow::is_decorated() const {
    return on_window<base::Result<bool>>([](NativeWindow& w) { return w.is_decorated(); });
}
base::Result<PhysicalSize> WebviewWindow::inner_size() const {
    return on_window<base::Result<PhysicalSize>>([](NativeWindow& w) { return w.inner_size(); });
}
base::Result<PhysicalPosition> WebviewWindow::outer_position() const {
    return on_window<base::Result<PhysicalPosition>>([](NativeWindow& w) { return w.outer_position(); });
}
base::Result<std::vector<Monitor>> WebviewWindow::monitors() const {
    return on_window<base::Result<std::vector<Monitor>>>([](NativeWindow& w) { return w.monitors(); });
}

base::Result<WebviewWindow> ApplicationHandle::build_window(WindowOptions options) const {
    auto core = core_;
    return core->main_calls.call<WebviewWindow>([core, options = std::move(options)]() -> base::Result<WebviewWindow> {
        {
            std::lock_guard lock(core->mutex);
            // The lock is released before the native window is created. The insert below runs
            // later in the same main_calls callback.
            if (core->windows.contains(options.label)) {
                return base::make_error(base::format("a window with label `{}` already exists", options.label));
            }
        }
        auto record = std::make_shared<detail::WindowRecord>();
        record->core = core;
        record->label = options.label;
        record->new_window_handler = options.on_new_window;
        record->download_handler = options.on_download;

        WindowSpec spec;
        spec.label = options.label;
        // The page is turned into an address on the asset origin.
        spec.url = ApplicationHandle(core).asset_url(options.page);
        spec.title = options.title;
        spec.width = options.width;
        spec.height = options.height;
        spec.resizable = options.resizable;
        spec.decorations = options.decorations;
        spec.center = options.center;
        spec.icon = core->context.default_window_icon;
        spec.page_scripts = core->context.page_scripts;
        // spec.page_scripts is a copy, so the placeholder is replaced in this window's scripts
        // only and the context keeps the raw scripts.
        for (auto& script : spec.page_scripts) {
            base::replace_all(script, kAssetOriginPlaceholder, core->backend.asset_origin());
        }
        spec.message_writer = detail::message_writer_script(core->bridge_key);
        spec.bridge_key = core->bridge_key;
        // The record receives the native window's callbacks. It is not yet in the windows map at
        // this point.
        auto native = core->backend.create_window(spec, *record);
        // On failure nothing has been registered and the record is dropped with the callback.
        if (!native) return native.error();
        record->native = std::move(native).value();
        {
            std::lock_guard lock(core->mutex);
            core->windows.emplace(record->label, record);
        }
        WebviewWindow window(record);
        // Facilities are told only after the record is in the map, so get_webview_window can
        // already find it from inside on_window_created.
        for (auto& facility : core->facilities) facility->on_window_created(window);
        return window;
    });
}

// The returned handle shares the record. If the window is destroyed later, its operations return
// errors.
std::optional<WebviewWindow> ApplicationHandle::get_webview_window(std::string_view label) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return std::nullopt;
    return WebviewWindow(it->second);
}

}  // namespace vindora::shell
