#pragma once
// Inside the shell: the records behind the public handles. Only shell sources
// include this.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/builder.hpp"

namespace vindora::shell::detail {

struct MenuItemRecord {
    std::weak_ptr<AppCore> core;
    std::string id;
    bool check = false;
    mutable std::mutex mutex;  // text and states are read from any thread
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<std::weak_ptr<TrayRecord>> trays;  // main thread only

    platform::MenuEntry entry() const;
};

struct TrayRecord final : platform::TraySink {
    std::weak_ptr<AppCore> core;
    std::string id;
    std::unique_ptr<platform::NativeTray> native;
    Menu menu;
    mutable std::mutex mutex;
    std::string tooltip;
    std::function<void(ApplicationHandle&, const std::string&)> menu_handler;
    std::function<void(ApplicationHandle&, const TrayIconEvent&)> icon_handler;

    void on_menu_item(const std::string& item_id) override;
    void on_icon_event(const TrayIconEvent& event) override;
};

struct WindowRecord final : WindowSink, std::enable_shared_from_this<WindowRecord> {
    std::weak_ptr<AppCore> core;
    std::string label;
    std::unique_ptr<NativeWindow> native;  // main thread only
    NewWindowHandler new_window_handler;
    DownloadHandler download_handler;
    std::atomic<bool> destroyed{false};

    bool on_close_requested() override;
    void on_moved(PhysicalPosition position) override;
    void on_resized(PhysicalSize size) override;
    void on_destroyed() override;
    void on_page_message(const std::string& url, const std::string& message, PageReply reply) override;
    NewWindowResponse on_new_window(const std::string& url) override;
    bool on_download(const DownloadEvent& event) override;
    void on_page_loaded(const std::string& url) override;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    AppCore(Backend& backend, platform::TrayService& tray_service, Context context);

    Backend& backend;
    platform::TrayService& tray_service;
    Context context;
    StateRegistry states;
    Runtime runtime;
    std::thread::id main_thread;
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
    bool loop_ended = false;

    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
    };
    std::vector<std::weak_ptr<Waiter>> waiters;

    ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    base::Result<void> run_and_wait(std::function<void()> job);
    template <class R>
    base::Result<R> call_on_main(std::function<base::Result<R>()> job);

    void emit_run_event(const RunEvent& event);
    void handle_exit_request(std::optional<int> code);
    void end_loop_waiters();
    void dispatch_page_call(WindowRecord& window, const std::string& url, const std::string& message, PageReply reply);
    void remove_trays();
    // Breaks the cycles between the core and handlers that hold handles.
    void tear_down();
};

template <class R>
base::Result<R> AppCore::call_on_main(std::function<base::Result<R>()> job) {
    if (on_main_thread()) return job();
    std::unique_ptr<base::Result<R>> out;
    auto waited = run_and_wait([&] { out = std::make_unique<base::Result<R>>(job()); });
    if (!waited) return waited.error();
    if (!out) return base::make_error("the main thread did not run the call");
    return std::move(*out);
}

}  // namespace vindora::shell::detail
