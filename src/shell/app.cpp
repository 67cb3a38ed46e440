/*
 * Implements the application core and the handle to it. ApplicationHandle is a shared pointer to
 * AppCore whose calls either read the core directly or post work through main_calls to the main
 * thread. Exit requests pass through the run-event handlers before the backend's loop is told to
 * quit, and tear_down empties the core at the end.
 */
#include "shell/app.hpp"

#include "base/fatal.hpp"
#include "shell/app_core.hpp"
#include "shell/command_authority.hpp"
#include "shell/page_bridge.hpp"

namespace vindora::shell {

namespace detail {

std::shared_ptr<AppCore> lock_core(const std::weak_ptr<AppCore>& core) {
    auto strong = core.lock();
    // A dead core is fatal rather than reported, so callers never get a null core.
    if (!strong) base::fatal("the application is gone");
    return strong;
}

AppCore::AppCore(Backend& backend_, platform::TrayService& tray_service_, Context context_)
    : backend(backend_),
      tray_service(tray_service_),
      context(std::move(context_)),
      main_calls(backend_),
      bridge_key(make_bridge_key()) {
    // Pages are served only when the context carries assets; the server also gets the configured
    // content security policy.
    if (context.assets) asset_server = std::make_unique<AssetServer>(*context.assets, context.config.csp);
    // A context without permission data: the program's own commands from
    // local pages, nothing else.
    if (!context.authority) context.authority = std::make_shared<CommandAuthority>();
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
    // The mutex is not held while the handlers run, so they may call back into the core.
    Refusal refusal;
    emit_run_event(run_event::ExitRequested{code, &refusal});
    // Only a request without a code can be refused.
    if (refusal.refused() && !code) return;
    {
        std::lock_guard lock(mutex);
        // exit(3) ends with 3 even when refused; an unrefused request_exit ends with 0.
        exit_code = code.value_or(0);
    }
    backend.quit_loop();
}

void AppCore::tear_down() {
    std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> gone_windows;
    {
        std::lock_guard lock(mutex);
        // Swapping under the lock empties the core's map and lets the records be torn down without
        // holding the mutex.
        gone_windows.swap(windows);
    }
    for (auto& [label, window] : gone_windows) {
        // A WebviewWindow shares this record and may outlive the map; the record is left marked
        // destroyed, with no native window and no handlers.
        window->new_window_handler = nullptr;
        window->download_handler = nullptr;
        window->destroyed = true;
        window->native.reset();
    }
    remove_trays();
    trays_before_exit.clear();
    facilities.clear();
    invoke_handler = nullptr;
    setup = nullptr;
    window_event_handlers.clear();
    run_event_handler = nullptr;
}

}  // namespace detail

const Context& ApplicationHandle::context() const { return core_->context; }
StateRegistry& ApplicationHandle::states() const { return core_->states; }
Runtime& ApplicationHandle::runtime() const { return core_->runtime; }
bool ApplicationHandle::is_main_thread() const { return shell::is_main_thread(); }
const std::vector<std::string>& ApplicationHandle::args() const { return core_->args; }

void ApplicationHandle::run_on_main_thread(std::function<void()> job) const { core_->main_calls.post(std::move(job)); }

base::Result<void> ApplicationHandle::run_on_main_thread_and_wait(std::function<void()> job) const {
    return core_->main_calls.run_and_wait(std::move(job));
}

std::string ApplicationHandle::asset_url(std::string_view path) const {
    std::string url = core_->backend.asset_origin();
    // For origin O, the path setup.html gives O/setup.html, and /setup.html is appended as it is.
    if (!path.starts_with('/')) url += '/';
    url += path;
    return url;
}

base::Result<void> ApplicationHandle::add_runtime_capability(const Capability& capability) const {
    return core_->context.authority->add_runtime_capability(capability);
}

void ApplicationHandle::exit(int code) const {
    auto core = core_;
    // The job holds its own strong reference, so the core lives until the request has run.
    core->main_calls.post([core, code] { core->handle_exit_request(code); });
}

void ApplicationHandle::request_exit() const {
    auto core = core_;
    core->main_calls.post([core] { core->handle_exit_request(std::nullopt); });
}

void ApplicationHandle::cleanup_before_exit() const {
    auto core = core_;
    (void)core->main_calls.run_and_wait([core] { core->remove_trays_before_exit(); });
}

void ApplicationHandle::undo_cleanup_before_exit() const {
    auto core = core_;
    (void)core->main_calls.run_and_wait([core] { core->restore_trays_before_exit(); });
}

}  // namespace vindora::shell
