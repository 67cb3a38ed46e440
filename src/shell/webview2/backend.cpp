/*
 * Implements the WebView2 backend. init sets up COM on the main thread, starts the job window,
 * loads the runtime DLL and asks it asynchronously for an environment. Windows can be created once
 * init succeeds. Those made before the environment arrives are kept as weak handles and attached
 * in on_environment, and later ones attach at once. Callbacks reach the backend through self_, a
 * shared cell holding this pointer that the destructor clears, so a completion arriving afterwards
 * does nothing. run_loop, quit_loop and post forward to the MainLoop.
 */
#include "shell/webview2/backend.hpp"

#include <objbase.h>

#include "base/text.hpp"
#include "platform/win32/utf16.hpp"
#include "shell/webview2/asset_origin.hpp"

namespace vindora::shell::webview2 {

WebView2Backend::WebView2Backend(std::wstring user_data_folder) : user_data_folder_(std::move(user_data_folder)) {}

WebView2Backend::~WebView2Backend() {
    *self_ = nullptr;
    environment_.reset();
    // Only a successful CoInitializeEx, S_FALSE included, is balanced here.
    if (com_) CoUninitialize();
}

std::wstring default_user_data_folder(const std::string& identifier) {
    wchar_t local[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, static_cast<DWORD>(std::size(local)));
    // A return of 0, or one not below the buffer size (the size needed when the value does not
    // fit), leaves the base empty, which gives the relative path "\<identifier>\WebView2".
    std::wstring base = length > 0 && length < std::size(local) ? std::wstring(local) : std::wstring();
    return base + L"\\" + platform::win32::to_utf16(identifier) + L"\\WebView2";
}

base::Result<void> WebView2Backend::init(AssetHandler assets) {
    if (runtime_) return base::make_error("the backend is already initialised");
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE means the thread is already in a multithreaded apartment. Any other
    // failure is tolerated and only leaves com_ false.
    if (com == RPC_E_CHANGED_MODE) {
        return base::make_error("the main thread is not a single-threaded apartment, which the web view needs");
    }
    com_ = SUCCEEDED(com);
    // Physical pixels everywhere; each window at its own monitor's scale.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!loop_.start()) return base::make_error("cannot create the engine's message window");
    auto runtime = load_runtime();
    if (!runtime) return runtime.error();
    // Setting runtime_ is what makes a second init fail and lets create_window proceed.
    runtime_.emplace(std::move(runtime).value());
    assets_ = std::make_unique<AssetHandler>(std::move(assets));

    std::weak_ptr<WebView2Backend*> me = self_;
    auto handler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           ICoreWebView2Environment*>::make([me](HRESULT result, ICoreWebView2Environment* e) {
        auto alive = me.lock();
        if (!alive || !*alive) return S_OK;
        // A failed creation ends the program through base::fatal. When the result succeeded but no
        // environment came, E_POINTER is reported.
        if (FAILED(result) || !e) {
            base::fatal(hresult_text("error while building Vindora desktop application: the WebView2 runtime "
                                     "cannot start",
                                     FAILED(result) ? result : E_POINTER));
        }
        (*alive)->on_environment(e);
        return S_OK;
    });
    return runtime_->create_environment(user_data_folder_, handler.get());
}

void WebView2Backend::on_environment(ICoreWebView2Environment* environment) {
    environment_ = Ref<ICoreWebView2Environment>::share(environment);
    // std::exchange empties waiting_ before the loop runs. Handles that have expired or hold null
    // are skipped.
    for (auto& waiting : std::exchange(waiting_, {})) {
        if (auto window = waiting.lock(); window && *window) (*window)->attach(environment_.get());
    }
}

std::string WebView2Backend::asset_origin() const { return kAssetOrigin; }

void WebView2Backend::run_loop() { loop_.run(); }

void WebView2Backend::quit_loop() { loop_.quit(); }

void WebView2Backend::post(std::function<void()> job) { loop_.post(std::move(job)); }

base::Result<std::unique_ptr<NativeWindow>> WebView2Backend::create_window(const WindowSpec& spec, WindowSink& sink) {
    if (!runtime_) return base::make_error("the backend is not initialised");
    // The window receives a borrowed pointer to the handler the backend owns.
    auto window = Win32WebWindow::create(spec, sink, assets_.get());
    if (!window) return window.error();
    if (environment_) {
        (*window)->attach(environment_.get());
    } else {
        waiting_.push_back((*window)->handle());
    }
    return std::unique_ptr<NativeWindow>(std::move(window).value());
}

}  // namespace vindora::shell::webview2
