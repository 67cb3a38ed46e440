#pragma once
// An in-memory engine for tests: runs on the test thread, keeps every window
// with its state, and lets a test play the user and the page. The tray icons
// come from the fake tray service (fake_tray.hpp).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/backend.hpp"

namespace vindora::shell::fake {

using Json = nlohmann::json;

// The answer a page got for one call, once it arrives.
struct PageAnswer {
    bool answered = false;
    bool ok = false;
    Json value;  // the value, or the error text
};

class FakeBackend;

class FakeWindow final : public NativeWindow {
public:
    // The operations a test can make fail.
    enum class Op {
        navigate,
        eval,
        show,
        hide,
        unminimize,
        minimize,
        maximize,
        set_focus,
        set_fullscreen,
        set_decorations,
        set_inner_size,
        set_outer_position,
        close,
        is_visible,
        is_minimized,
        is_maximized,
        is_fullscreen,
        is_decorated,
        inner_size,
        outer_position,
        monitors,
    };

    FakeWindow(FakeBackend& backend, WindowSpec spec, WindowSink& sink);
    ~FakeWindow() override;

    const WindowSpec& spec() const { return spec_; }
    // The bridge key that the shell handed over with the window.
    const std::string& bridge_key() const { return spec_.bridge_key; }

    // What a user or the page does:
    bool request_close();  // answers whether the close was refused
    // The window moved or resized by the user; reported as the system does.
    void move_to(PhysicalPosition position);
    void resize_to(PhysicalSize size);
    NewWindowResponse open_new_window(const std::string& url);
    bool start_download(const DownloadEvent& event);
    // Posts a raw bridge message as the document at sender sent it. As every
    // engine does, the message reaches the shell only when sender lies on the
    // origin of the window's page (is_committed_sender); else it is dropped
    // unanswered.
    std::shared_ptr<PageAnswer> post_message(const std::string& sender, const std::string& message);
    // The same from the window's page itself.
    std::shared_ptr<PageAnswer> post_message(const std::string& message) { return post_message(url_, message); }
    // Calls a command through the bridge, with the key, from the document at
    // sender, or from the window's page.
    std::shared_ptr<PageAnswer> invoke_from(const std::string& sender, const std::string& command,
                                            Json args = Json::object());
    std::shared_ptr<PageAnswer> invoke(const std::string& command, Json args = Json::object()) {
        return invoke_from(url_, command, std::move(args));
    }
    // The page the window holds now, as if its load had committed.
    void set_page_url(std::string url) { url_ = std::move(url); }

    // State as the shell left it.
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool focused = false;
    bool closed = false;
    PhysicalSize size{};
    PhysicalPosition position{};
    std::vector<std::string> navigations;
    std::vector<std::string> scripts_run;
    // The geometry and state changes the shell asked for, in order, for
    // example "120,30" (a position), "1600x1000" (a size), "maximize", "show".
    std::vector<std::string> changes;
    // What monitors() answers.
    std::vector<Monitor> monitor_list{Monitor{{0, 0}, {1920, 1080}, 1.0}};
    // When set, calls of that operation fail with this text.
    std::map<Op, std::string> fail;

    // NativeWindow
    base::Result<void> navigate(const std::string& url) override;
    std::string url() const override { return url_; }
    base::Result<void> eval(const std::string& script) override;
    base::Result<void> show() override;
    base::Result<void> hide() override;
    base::Result<void> unminimize() override;
    base::Result<void> minimize() override;
    base::Result<void> maximize() override;
    base::Result<void> set_focus() override;
    base::Result<void> set_fullscreen(bool on) override;
    base::Result<void> set_decorations(bool on) override;
    base::Result<void> set_inner_size(PhysicalSize size) override;
    base::Result<void> set_outer_position(PhysicalPosition position) override;
    base::Result<void> close() override;
    base::Result<bool> is_visible() const override;
    base::Result<bool> is_minimized() const override;
    base::Result<bool> is_maximized() const override;
    base::Result<bool> is_fullscreen() const override;
    base::Result<bool> is_decorated() const override;
    base::Result<PhysicalSize> inner_size() const override;
    base::Result<PhysicalPosition> outer_position() const override;
    base::Result<std::vector<Monitor>> monitors() const override;
    std::string title() const override { return spec_.title; }

private:
    base::Result<void> op(Op name) const;
    FakeBackend& backend_;
    WindowSpec spec_;
    WindowSink& sink_;
    std::string url_;
};

class FakeBackend final : public Backend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // Backend
    base::Result<void> init(AssetHandler assets) override;
    std::string asset_origin() const override { return origin; }
    void run_loop() override;
    void quit_loop() override;
    void post(std::function<void()> job) override;
    base::Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, WindowSink& sink) override;

    // Test controls. Jobs run on the calling (test) thread.
    std::size_t run_until_idle();
    // Runs jobs, waiting for jobs from other threads, until pred holds or the
    // timeout passes; answers pred().
    bool run_until(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    bool quit_requested() const;
    AssetResponse fetch(const std::string& path) const;

    FakeWindow* window(const std::string& label) const;

    // Where the program's own pages are served.
    std::string origin = "vindora://localhost";
    std::optional<std::string> fail_init;
    std::optional<std::string> fail_window;

private:
    friend class FakeWindow;
    void forget_window(FakeWindow* window);
    bool run_one();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;
    AssetHandler assets_;
    std::vector<FakeWindow*> windows_;
};

}  // namespace vindora::shell::fake
