#pragma once
// A Win32 top-level window holding one web view. The web view's controller
// arrives after the window exists (the runtime makes it asynchronously): what
// the shell asks of the page before then waits in the window and is done once
// it is there.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/webview2_abi.hpp"

namespace vindora::shell::webview2 {

class Win32WebWindow final : public NativeWindow {
public:
    // assets serves the asset origin; it outlives the window.
    static base::Result<std::unique_ptr<Win32WebWindow>> create(const WindowSpec& spec, WindowSink& sink,
                                                                const AssetHandler* assets);
    Win32WebWindow(const Win32WebWindow&) = delete;
    Win32WebWindow& operator=(const Win32WebWindow&) = delete;
    ~Win32WebWindow() override;

    HWND hwnd() const { return hwnd_; }
    // Empty (or null) once the window is gone.
    std::weak_ptr<Win32WebWindow*> handle() const { return self_; }
    // Asks the environment for this window's web view.
    void attach(ICoreWebView2Environment* environment);

    base::Result<void> navigate(const std::string& url) override;
    std::string url() const override;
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
    std::string title() const override;

private:
    Win32WebWindow(WindowSink& sink, const WindowSpec& spec, const AssetHandler* assets);

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    base::Result<void> alive() const;
    DWORD frame_style() const;
    void on_controller(ICoreWebView2Controller* controller);
    void fit_view();
    void subscribe();
    void release_view();
    void start_navigation(const std::string& url);
    void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top_frame);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void on_download(ICoreWebView2DownloadStartingEventArgs* args);
    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);

    WindowSink& sink_;
    std::string title_;
    std::vector<std::string> page_scripts_;
    std::string message_writer_;
    const AssetHandler* assets_;
    bool resizable_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;  // the window's, destroyed with it
    bool decorated_ = true;
    bool fullscreen_ = false;
    WINDOWPLACEMENT before_fullscreen_{sizeof(WINDOWPLACEMENT)};
    std::string pending_url_;                 // the page to open once the view is there
    std::vector<std::string> pending_scripts_;  // scripts to run then
    Ref<ICoreWebView2Controller> controller_;
    Ref<ICoreWebView2> view_;
    Ref<ICoreWebView2Environment> environment_;
    // Each removes one of the view's event handlers.
    std::vector<std::function<void()>> unsubscribe_;
    // The program's own navigation not yet started: the only way onto the
    // asset origin.
    std::string own_navigation_;
    // The program's navigation to the asset origin has started and its
    // document is not there yet: its request is the program's.
    bool own_document_pending_ = false;
    // Counts the top frame's documents: an answer for an earlier one is dropped.
    std::uint64_t document_ = 0;
    // The address of the top frame's document as it came (its committed
    // load), where page messages must come from.
    std::string document_url_;
    // Handlers the runtime may still call after this window went.
    std::shared_ptr<Win32WebWindow*> self_ = std::make_shared<Win32WebWindow*>(this);
};

}  // namespace vindora::shell::webview2
