#pragma once
// A facility extends the shell: it starts while the application is built, sees
// every run event, may watch new windows and answers its own page commands
// ("plugin:{name}|{command}").

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace vindora::shell {

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Runs on the main thread while the application is built, in registration order.
    virtual base::Result<void> initialize(const ApplicationHandle& app) {
        (void)app;
        return base::success();
    }
    virtual void on_event(const ApplicationHandle& app, const RunEvent& event) {
        (void)app;
        (void)event;
    }
    virtual void on_window_created(const WebviewWindow& window) { (void)window; }
    virtual void on_window_event(const WebviewWindow& window, const WindowEvent& event) {
        (void)window;
        (void)event;
    }
    // Answers whether it took the call; command is the part after "|".
    virtual bool on_command(std::string_view command, Invoke& call) {
        (void)command;
        (void)call;
        return false;
    }
};

}  // namespace vindora::shell
