#pragma once
// Inside the shell: the state behind every ApplicationHandle. Only shell
// sources include this.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/builder.hpp"
#include "shell/main_thread.hpp"
#include "shell/tray_icon.hpp"
#include "shell/webview_window.hpp"

namespace vindora::shell::detail {

struct AppCore : std::enable_shared_from_this<AppCore> {
    AppCore(Backend& backend, platform::TrayService& tray_service, Context context);

    Backend& backend;
    platform::TrayService& tray_service;
    Context context;
    StateRegistry states;
    Runtime runtime;
    MainThreadCalls main_calls;
    std::vector<std::unique_ptr<Facility>> facilities;
    InvokeHandler invoke_handler;
    SetupHook setup;
    std::vector<WindowEventHandler> window_event_handlers;
    RunEventHandler run_event_handler;
    std::vector<std::string> args;
    std::string bridge_key;
    std::unique_ptr<AssetServer> asset_server;

    std::mutex mutex;  // guards what follows
    std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows;
    std::map<std::string, std::shared_ptr<TrayRecord>, std::less<>> trays;
    std::optional<int> exit_code;
    // Icons the clean-up before exit removed, kept until the end comes.
    std::vector<std::shared_ptr<TrayRecord>> trays_before_exit;

    ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }

    void emit_run_event(const RunEvent& event);
    void handle_exit_request(std::optional<int> code);
    void remove_trays();
    // The clean-up before exit: removes the icons but keeps them for
    // restore_trays_before_exit. Main thread.
    void remove_trays_before_exit();
    void restore_trays_before_exit();
    // Breaks the cycles between the core and handlers that hold handles.
    void tear_down();
};

// The core behind a record's weak pointer; a record outliving its application
// is a programming error.
std::shared_ptr<AppCore> lock_core(const std::weak_ptr<AppCore>& core);

}  // namespace vindora::shell::detail
