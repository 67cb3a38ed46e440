#pragma once
// Assembling and running the application.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/tray.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/context.hpp"
#include "shell/facility.hpp"

namespace vindora::shell {

// The program's commands; app is the handle of the application the call reached.
using InvokeHandler = std::function<bool(const ApplicationHandle& app, Invoke& call)>;
using SetupHook = std::function<base::Result<void>(const ApplicationHandle& app)>;
using WindowEventHandler = std::function<void(const WebviewWindow& window, const WindowEvent& event)>;
using RunEventHandler = std::function<void(const ApplicationHandle& app, const RunEvent& event)>;

class Application;

class Builder {
public:
    Builder();
    // Keeps registration order; a name already present replaces the earlier
    // facility in its place.
    Builder& facility(std::unique_ptr<Facility> facility);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& args(std::vector<std::string> args);

    // Builds the application on the calling thread, which becomes its main
    // thread, initialises the facilities in order, then the engine. Windows come from the
    // engine, tray icons from the tray service; both must outlive the application.
    base::Result<Application> build(Context context, Backend& backend, platform::TrayService& trays);

    const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    InvokeHandler invoke_handler_;
    SetupHook setup_;
    std::vector<WindowEventHandler> window_event_handlers_;
    std::vector<std::string> args_;
};

class Application {
public:
    Application(Application&&) noexcept;
    Application& operator=(Application&&) noexcept;
    ~Application();

    ApplicationHandle handle() const;

    // Runs the event loop until an exit request passes, then hands the exit
    // event to the facilities in order, removes tray icons, hides windows and
    // answers the exit code. A failing setup hook stops the program.
    int run(RunEventHandler on_event);

    // The pieces of run(), for driving the loop step by step (fake backend):
    // start() reports ready and runs the setup hook; once exit_code() has a
    // value, finish() completes the exit.
    base::Result<void> start(RunEventHandler on_event);
    std::optional<int> exit_code() const;
    int finish();

private:
    friend class Builder;
    explicit Application(std::shared_ptr<detail::AppCore> core);
    std::shared_ptr<detail::AppCore> core_;
};

}  // namespace vindora::shell
