/*
 * Assembles an application core from the builder's parts and drives its life. build moves the
 * handlers into a shared AppCore, initialises the facilities in order, then the engine with an
 * asset handler; run posts start to the loop, runs the loop until it returns, then calls finish.
 * The Application owns the core; its destructor ends the main-thread calls and tears the core
 * down.
 */
#include "shell/builder.hpp"

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "shell/app_core.hpp"

namespace vindora::shell {

Builder::Builder() = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
    for (auto& present : facilities_) {
        if (present->name() == facility->name()) {
            present = std::move(facility);
            return *this;
        }
    }
    facilities_.push_back(std::move(facility));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
}

Builder& Builder::args(std::vector<std::string> args) {
    args_ = std::move(args);
    return *this;
}

base::Result<Application> Builder::build(Context context, Backend& backend, platform::TrayService& trays) {
    // Comes first, so the thread calling build is recorded as the main thread before the core,
    // facilities or engine exist.
    record_main_thread();
    auto core = std::make_shared<detail::AppCore>(backend, trays, std::move(context));
    core->invoke_handler = std::move(invoke_handler_);
    core->setup = std::move(setup_);
    core->window_event_handlers = std::move(window_event_handlers_);
    core->args = std::move(args_);

    Application app(core);
    AssetHandler assets;
    if (core->asset_server) {
        // The handler holds only a weak pointer, so the engine keeping it does not keep the core
        // alive; once the core is gone each request gets the default 404 response.
        std::weak_ptr<detail::AppCore> weak = core;
        assets = [weak](const std::string& path) {
            auto strong = weak.lock();
            return strong ? strong->asset_server->serve(path) : AssetResponse{};
        };
    } else {
        assets = [](const std::string&) { return AssetResponse{}; };
    }
    // Facilities start in registration order; each sees the ones before it.
    // They need no engine yet, and starting them first lets a copy that the
    // single instance ends go before the engine opens the display.
    core->facilities = std::move(facilities_);
    auto handle = core->handle();
    for (auto& facility : core->facilities) {
        // The first failing facility stops the build: later facilities are not initialised and the
        // engine is never initialised.
        if (auto r = facility->initialize(handle); !r) return r.error();
    }
    if (auto r = backend.init(std::move(assets)); !r) return r.error();
    return app;
}

Application::Application(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
    // A moved-from Application has no core and does nothing here.
    if (!core_) return;
    core_->main_calls.end();
    // Without tear_down the cycles between the core and handlers holding handles would keep the
    // core alive after the Application.
    core_->tear_down();
}

ApplicationHandle Application::handle() const { return core_->handle(); }

base::Result<void> Application::start(RunEventHandler on_event) {
    core_->run_event_handler = std::move(on_event);
    if (core_->setup) {
        // A failing setup hook returns its error and Ready is never emitted.
        if (auto r = core_->setup(core_->handle()); !r) return r;
    }
    core_->emit_run_event(run_event::Ready{});
    return base::success();
}

std::optional<int> Application::exit_code() const {
    std::lock_guard lock(core_->mutex);
    return core_->exit_code;
}

int Application::finish() {
    core_->main_calls.end();
    // Order: main-thread calls end, Exit goes out, tray icons are removed, then windows are
    // hidden.
    core_->emit_run_event(run_event::Exit{});
    core_->remove_trays();
    std::vector<std::shared_ptr<detail::WindowRecord>> windows;
    {
        std::lock_guard lock(core_->mutex);
        // Windows are copied out under the lock and hidden after it is released, so the engine's
        // hide calls run without the mutex held.
        for (auto& [label, window] : core_->windows) windows.push_back(window);
    }
    for (auto& window : windows) {
        if (window->native) (void)window->native->hide();
    }
    // With no exit code recorded, the program exits with 0.
    return exit_code().value_or(0);
}

int Application::run(RunEventHandler on_event) {
    auto core = core_;
    // start runs as the loop's first posted job, so setup and Ready happen on the main thread once
    // the loop runs; a setup error is passed to base::fatal with its message.
    core->backend.post([this, on_event = std::move(on_event)]() mutable {
        if (auto r = start(std::move(on_event)); !r) {
            base::fatal(base::format("Failed to setup app: {}", r.message()));
        }
    });
    core->backend.run_loop();
    return finish();
}

}  // namespace vindora::shell
