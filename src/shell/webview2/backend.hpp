#pragma once
// The backend of Windows: Win32 windows holding web views of the installed
// WebView2 runtime.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/webview2/main_loop.hpp"
#include "shell/webview2/runtime_loader.hpp"
#include "shell/webview2/window.hpp"

namespace vindora::shell::webview2 {

class WebView2Backend final : public Backend {
public:
    // The runtime's data (profile, cache) goes to user_data_folder.
    explicit WebView2Backend(std::wstring user_data_folder);
    WebView2Backend(const WebView2Backend&) = delete;
    WebView2Backend& operator=(const WebView2Backend&) = delete;
    ~WebView2Backend() override;

    base::Result<void> init(AssetHandler assets) override;
    std::string asset_origin() const override;

    void run_loop() override;
    void quit_loop() override;
    void post(std::function<void()> job) override;

    base::Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, WindowSink& sink) override;

    const LoadedRuntime* runtime() const { return runtime_ ? &*runtime_ : nullptr; }

private:
    void on_environment(ICoreWebView2Environment* environment);

    std::wstring user_data_folder_;
    std::unique_ptr<AssetHandler> assets_;
    std::optional<LoadedRuntime> runtime_;
    Ref<ICoreWebView2Environment> environment_;
    // Windows made before the environment was there, waiting for their view.
    std::vector<std::weak_ptr<Win32WebWindow*>> waiting_;
    std::shared_ptr<WebView2Backend*> self_ = std::make_shared<WebView2Backend*>(this);
    MainLoop loop_;
    bool com_ = false;
};

// %LOCALAPPDATA%\<identifier>\WebView2: never beside the executable, where an
// installed program cannot write.
std::wstring default_user_data_folder(const std::string& identifier);

}  // namespace vindora::shell::webview2
