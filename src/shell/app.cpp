#include "shell/app.hpp"

#include <cstdio>
#include <random>

#include "base/text.hpp"
#include "shell/app_core.hpp"

namespace vindora::shell {

namespace detail {

namespace {

std::shared_ptr<AppCore> lock_core(const std::weak_ptr<AppCore>& core) {
    auto strong = core.lock();
    if (!strong) base::fatal("the application is gone");
    return strong;
}

std::string random_key() {
    std::random_device device;
    std::string key;
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
    return key;
}

bool is_local_url(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

MenuEntry MenuItemRecord::entry() const {
    std::lock_guard lock(mutex);
    MenuEntry e;
    e.kind = check ? MenuEntry::Kind::check : MenuEntry::Kind::item;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.checked = checked;
    return e;
}

void TrayRecord::on_menu_item(const std::string& item_id) {
    auto app = lock_core(core)->handle();
    if (menu_handler) menu_handler(app, item_id);
}

void TrayRecord::on_icon_event(const TrayIconEvent& event) {
    auto app = lock_core(core)->handle();
    if (icon_handler) icon_handler(app, event);
}

AppCore::AppCore(Backend& backend_, Context context_)
    : backend(backend_), context(std::move(context_)), main_thread(std::this_thread::get_id()), bridge_key(random_key()) {
    if (context.assets) asset_server = std::make_unique<AssetServer>(*context.assets, context.config.csp);
    if (!context.authority) context.authority = std::make_shared<LocalOwnCommandsAuthority>();
}

base::Result<void> AppCore::run_and_wait(std::function<void()> job) {
    if (on_main_thread()) {
        job();
        return base::success();
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(mutex);
        if (loop_ended) return base::make_error("the event loop has ended");
        waiters.push_back(waiter);
    }
    backend.post([waiter, &job] {
        std::unique_lock lock(waiter->mutex);
        if (waiter->abandoned) return;
        lock.unlock();
        job();
        lock.lock();
        waiter->done = true;
        waiter->cv.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done || waiter->abandoned; });
    if (!waiter->done) return base::make_error("the event loop has ended");
    return base::success();
}

void AppCore::end_loop_waiters() {
    std::vector<std::weak_ptr<Waiter>> pending;
    {
        std::lock_guard lock(mutex);
        loop_ended = true;
        pending.swap(waiters);
    }
    for (auto& weak : pending) {
        if (auto waiter = weak.lock()) {
            std::lock_guard lock(waiter->mutex);
            waiter->abandoned = !waiter->done;
            waiter->cv.notify_all();
        }
    }
}

void AppCore::emit_run_event(const RunEvent& event) {
    auto app = handle();
    for (auto& facility : facilities) facility->on_event(app, event);
    if (run_event_handler) run_event_handler(app, event);
}

void AppCore::handle_exit_request(std::optional<int> code) {
    {
        std::lock_guard lock(mutex);
        if (exit_code) return;  // already on the way out
    }
    Refusal refusal;
    emit_run_event(run_event::ExitRequested{code, &refusal});
    // Only a request without a code can be refused.
    if (refusal.refused() && !code) return;
    {
        std::lock_guard lock(mutex);
        exit_code = code.value_or(0);
    }
    backend.quit_loop();
}

void AppCore::remove_trays() {
    std::map<std::string, std::shared_ptr<TrayRecord>, std::less<>> gone;
    {
        std::lock_guard lock(mutex);
        gone.swap(trays);
    }
    for (auto& [id, tray] : gone) tray->native.reset();
}

void AppCore::tear_down() {
    std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> gone_windows;
    {
        std::lock_guard lock(mutex);
        gone_windows.swap(windows);
    }
    for (auto& [label, window] : gone_windows) {
        window->new_window_handler = nullptr;
        window->download_handler = nullptr;
        window->destroyed = true;
        window->native.reset();
    }
    remove_trays();
    facilities.clear();
    invoke_handler = nullptr;
    setup = nullptr;
    window_event_handlers.clear();
    run_event_handler = nullptr;
}

void AppCore::dispatch_page_call(WindowRecord& window, const std::string& url, const std::string& message,
                                 PageReply reply) {
    // A page may post any nesting; copying and writing arguments recurse once
    // per level, so a deeper message is dropped like a malformed one.
    bool too_deep = false;
    Json parsed = Json::parse(message, [&too_deep](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        too_deep = too_deep || (opens && static_cast<std::size_t>(depth) >= kMaxPageCallDepth);
        return !too_deep;
    }, false);
    if (too_deep || parsed.is_discarded() || !parsed.is_object() || !parsed.contains("key") || !parsed["key"].is_string() ||
        parsed["key"].get<std::string>() != bridge_key || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        std::fprintf(stderr, "page call without the bridge key from %s dropped\n", url.c_str());
        return;
    }

    Invoke call;
    call.command = parsed["cmd"].get<std::string>();
    if (parsed.contains("args")) call.args = std::move(parsed["args"]);
    call.origin.window_label = window.label;
    call.origin.webview_label = window.label;
    call.origin.url = url;
    call.origin.local = is_local_url(url, backend.asset_origin());

    std::weak_ptr<AppCore> weak = weak_from_this();
    auto shared_reply = std::make_shared<PageReply>(std::move(reply));
    call.responder = Responder([weak, shared_reply](bool ok, Json payload) {
        Json envelope = ok ? Json{{"ok", true}, {"value", std::move(payload)}}
                           : Json{{"ok", false}, {"error", std::move(payload)}};
        auto text = envelope.dump();
        auto strong = weak.lock();
        if (!strong) return;
        if (strong->on_main_thread()) {
            (*shared_reply)(std::move(text));
        } else {
            strong->backend.post([shared_reply, text = std::move(text)]() mutable { (*shared_reply)(std::move(text)); });
        }
    });

    auto verdict = context.authority->check(call.origin, call.command);
    if (!verdict) {
        call.responder.reject(verdict.message());
        return;
    }
    call.grant = std::move(verdict).value();

    std::string_view command = call.command;
    if (command.starts_with("plugin:")) {
        auto rest = command.substr(7);
        auto bar = rest.find('|');
        auto facility_name = rest.substr(0, bar);
        auto facility_command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        facility_command = facility_command.substr(0, facility_command.find('|'));
        for (auto& facility : facilities) {
            if (facility->name() == facility_name) {
                if (facility->on_command(facility_command, call)) return;
                break;
            }
        }
        call.responder.reject(not_found_error(call.command));
        return;
    }
    if (invoke_handler && invoke_handler(call)) return;
    call.responder.reject(not_found_error(call.command));
}

bool WindowRecord::on_close_requested() {
    auto strong = lock_core(core);
    WebviewWindow window(shared_from_this());
    Refusal refusal;
    WindowEvent event = window_event::CloseRequested{&refusal};
    for (auto& facility : strong->facilities) facility->on_window_event(window, event);
    for (auto& handler : strong->window_event_handlers) handler(window, event);
    return refusal.refused();
}

void WindowRecord::on_moved(PhysicalPosition position) {
    auto strong = lock_core(core);
    WebviewWindow window(shared_from_this());
    WindowEvent event = window_event::Moved{position};
    for (auto& facility : strong->facilities) facility->on_window_event(window, event);
    for (auto& handler : strong->window_event_handlers) handler(window, event);
}

void WindowRecord::on_resized(PhysicalSize size) {
    auto strong = lock_core(core);
    WebviewWindow window(shared_from_this());
    WindowEvent event = window_event::Resized{size};
    for (auto& facility : strong->facilities) facility->on_window_event(window, event);
    for (auto& handler : strong->window_event_handlers) handler(window, event);
}

void WindowRecord::on_destroyed() {
    auto strong = core.lock();
    if (!strong) return;
    destroyed = true;
    std::shared_ptr<WindowRecord> self;
    bool last = false;
    {
        std::lock_guard lock(strong->mutex);
        auto it = strong->windows.find(label);
        if (it != strong->windows.end() && it->second.get() == this) {
            self = it->second;
            strong->windows.erase(it);
        }
        last = strong->windows.empty();
    }
    if (self) {
        WebviewWindow window(self);
        WindowEvent event = window_event::Destroyed{};
        for (auto& facility : strong->facilities) facility->on_window_event(window, event);
        for (auto& handler : strong->window_event_handlers) handler(window, event);
    }
    // The native window is gone; keep the object until the backend returns.
    if (self) strong->backend.post([self] { self->native.reset(); });
    if (last) strong->handle_exit_request(std::nullopt);
}

void WindowRecord::on_page_message(const std::string& url, const std::string& message, PageReply reply) {
    lock_core(core)->dispatch_page_call(*this, url, message, std::move(reply));
}

NewWindowResponse WindowRecord::on_new_window(const std::string& url) {
    if (!new_window_handler) return NewWindowResponse::deny;
    return new_window_handler(url);
}

bool WindowRecord::on_download(const DownloadEvent& event) {
    auto strong = lock_core(core);
    if (!download_handler) return !std::holds_alternative<download_event::Requested>(event);
    WebviewWindow window(shared_from_this());
    return download_handler(window, event);
}

void WindowRecord::on_page_loaded(const std::string& url) { (void)url; }

}  // namespace detail

using detail::AppCore;

// ---- MenuItem

const std::string& MenuItem::id() const { return record_->id; }
std::string MenuItem::text() const {
    std::lock_guard lock(record_->mutex);
    return record_->text;
}
bool MenuItem::is_enabled() const {
    std::lock_guard lock(record_->mutex);
    return record_->enabled;
}
bool MenuItem::is_check() const { return record_->check; }
bool MenuItem::is_checked() const {
    std::lock_guard lock(record_->mutex);
    return record_->checked;
}

namespace {

base::Result<void> change_item(const std::shared_ptr<detail::MenuItemRecord>& record,
                               const std::function<void(detail::MenuItemRecord&)>& change) {
    auto core = record->core.lock();
    auto apply = [&]() -> base::Result<void> {
        {
            std::lock_guard lock(record->mutex);
            change(*record);
        }
        auto entry = record->entry();
        for (auto& weak : record->trays) {
            if (auto tray = weak.lock(); tray && tray->native) {
                if (auto r = tray->native->update_item(entry); !r) return r;
            }
        }
        return base::success();
    };
    if (!core) return apply();
    return core->call_on_main<void>(apply);
}

}  // namespace

base::Result<void> MenuItem::set_text(std::string text) const {
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.text = text; });
}
base::Result<void> MenuItem::set_enabled(bool enabled) const {
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.enabled = enabled; });
}
base::Result<void> MenuItem::set_checked(bool checked) const {
    if (!record_->check) return base::make_error(base::format("menu item `{}` has no check mark", record_->id));
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.checked = checked; });
}

MenuBuilder& MenuBuilder::item(const MenuItem& item) {
    menu_.entries_.push_back(Menu::Entry{item});
    return *this;
}
MenuBuilder& MenuBuilder::separator() {
    menu_.entries_.push_back(Menu::Entry{});
    return *this;
}
base::Result<Menu> MenuBuilder::build() { return std::move(menu_); }

// ---- TrayIcon

const std::string& TrayIcon::id() const { return record_->id; }
std::string TrayIcon::tooltip() const {
    std::lock_guard lock(record_->mutex);
    return record_->tooltip;
}
base::Result<void> TrayIcon::set_tooltip(std::string text) const {
    auto core = record_->core.lock();
    if (!core) return base::make_error("the application is gone");
    auto record = record_;
    return core->call_on_main<void>([record, text]() -> base::Result<void> {
        if (!record->native) return base::make_error(base::format("tray icon `{}` was removed", record->id));
        if (auto r = record->native->set_tooltip(text); !r) return r;
        std::lock_guard lock(record->mutex);
        record->tooltip = text;
        return base::success();
    });
}

// ---- WebviewWindow

namespace {
template <class T>
struct result_value;
template <class X>
struct result_value<base::Result<X>> {
    using type = X;
};
}  // namespace

template <class R, class F>
R WebviewWindow::on_window(F&& f) const {
    auto record = record_;
    auto core = record->core.lock();
    if (!core) return base::make_error("the application is gone");
    return core->template call_on_main<typename result_value<R>::type>([record, f = std::forward<F>(f)]() -> R {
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

// ---- ApplicationHandle

const Context& ApplicationHandle::context() const { return core_->context; }
StateRegistry& ApplicationHandle::states() const { return core_->states; }
Runtime& ApplicationHandle::runtime() const { return core_->runtime; }
bool ApplicationHandle::is_main_thread() const { return core_->on_main_thread(); }
const std::vector<std::string>& ApplicationHandle::args() const { return core_->args; }

void ApplicationHandle::run_on_main_thread(std::function<void()> job) const { core_->backend.post(std::move(job)); }

base::Result<void> ApplicationHandle::run_on_main_thread_and_wait(std::function<void()> job) const {
    return core_->run_and_wait(std::move(job));
}

std::string ApplicationHandle::asset_url(std::string_view path) const {
    std::string url = core_->backend.asset_origin();
    if (!path.starts_with('/')) url += '/';
    url += path;
    return url;
}

base::Result<WebviewWindow> ApplicationHandle::build_window(WindowOptions options) const {
    auto core = core_;
    return core->call_on_main<WebviewWindow>([core, options = std::move(options)]() -> base::Result<WebviewWindow> {
        {
            std::lock_guard lock(core->mutex);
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
        spec.url = ApplicationHandle(core).asset_url(options.page);
        spec.title = options.title;
        spec.width = options.width;
        spec.height = options.height;
        spec.resizable = options.resizable;
        spec.decorations = options.decorations;
        spec.center = options.center;
        for (auto script : core->context.page_scripts) {
            for (auto pos = script.find(kBridgeKeyPlaceholder); pos != std::string::npos;
                 pos = script.find(kBridgeKeyPlaceholder, pos)) {
                script.replace(pos, kBridgeKeyPlaceholder.size(), core->bridge_key);
            }
            spec.page_scripts.push_back(std::move(script));
        }
        auto native = core->backend.create_window(spec, *record);
        if (!native) return native.error();
        record->native = std::move(native).value();
        {
            std::lock_guard lock(core->mutex);
            core->windows.emplace(record->label, record);
        }
        WebviewWindow window(record);
        for (auto& facility : core->facilities) facility->on_window_created(window);
        return window;
    });
}

std::optional<WebviewWindow> ApplicationHandle::get_webview_window(std::string_view label) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return std::nullopt;
    return WebviewWindow(it->second);
}

base::Result<MenuItem> ApplicationHandle::make_menu_item(std::string id, std::string text, bool enabled) const {
    auto record = std::make_shared<detail::MenuItemRecord>();
    record->core = core_;
    record->id = std::move(id);
    record->text = std::move(text);
    record->enabled = enabled;
    return MenuItem(record);
}

base::Result<MenuItem> ApplicationHandle::make_check_item(std::string id, std::string text, bool enabled,
                                                          bool checked) const {
    auto record = std::make_shared<detail::MenuItemRecord>();
    record->core = core_;
    record->id = std::move(id);
    record->text = std::move(text);
    record->enabled = enabled;
    record->check = true;
    record->checked = checked;
    return MenuItem(record);
}

base::Result<TrayIcon> ApplicationHandle::build_tray(TrayIconOptions options) const {
    auto core = core_;
    return core->call_on_main<TrayIcon>([core, options = std::move(options)]() mutable -> base::Result<TrayIcon> {
        {
            std::lock_guard lock(core->mutex);
            if (core->trays.contains(options.id)) {
                return base::make_error(base::format("a tray icon with id `{}` already exists", options.id));
            }
        }
        auto record = std::make_shared<detail::TrayRecord>();
        record->core = core;
        record->id = options.id;
        record->tooltip = options.tooltip;
        record->menu_handler = std::move(options.on_menu_event);
        record->icon_handler = std::move(options.on_icon_event);

        TraySpec spec;
        spec.id = options.id;
        if (options.icon) spec.icon = *options.icon;
        spec.tooltip = options.tooltip;
        spec.menu_on_left_click = options.menu_on_left_click;
        if (options.menu) {
            record->menu = *options.menu;
            for (const auto& entry : record->menu.entries()) {
                if (entry.item) {
                    spec.menu.push_back(entry.item->record_->entry());
                } else {
                    spec.menu.push_back(MenuEntry{MenuEntry::Kind::separator, {}, {}, false, false});
                }
            }
        }
        auto native = core->backend.create_tray(spec, *record);
        if (!native) return native.error();
        record->native = std::move(native).value();
        for (const auto& entry : record->menu.entries()) {
            if (entry.item) entry.item->record_->trays.push_back(record);
        }
        {
            std::lock_guard lock(core->mutex);
            core->trays.emplace(record->id, record);
        }
        return TrayIcon(record);
    });
}

std::optional<TrayIcon> ApplicationHandle::tray_by_id(std::string_view id) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->trays.find(id);
    if (it == core_->trays.end()) return std::nullopt;
    return TrayIcon(it->second);
}

base::Result<void> ApplicationHandle::add_runtime_capability(const Capability& capability) const {
    return core_->context.authority->add_runtime_capability(capability);
}

void ApplicationHandle::exit(int code) const {
    auto core = core_;
    core->backend.post([core, code] { core->handle_exit_request(code); });
}

void ApplicationHandle::request_exit() const {
    auto core = core_;
    core->backend.post([core] { core->handle_exit_request(std::nullopt); });
}

void ApplicationHandle::cleanup_before_exit() const {
    auto core = core_;
    (void)core->run_and_wait([core] { core->remove_trays(); });
}

}  // namespace vindora::shell
