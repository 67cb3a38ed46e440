#include "core/setup_step.hpp"

#include "core/main_window.hpp"

namespace vindora::core {

base::Result<void> setup_app(const shell::ApplicationHandle& app) {
    // Window main on the embedded setup page, its web view handing new
    // windows and downloads to the default browser from the first page on.
    auto window = app.build_window({
        .label = std::string(kMainWindowLabel),
        .page = "setup.html",
        .title = "Vindora",
        .width = 1280,
        .height = 800,
        .resizable = true,
        .decorations = true,
        .center = true,
        .on_new_window = [app](const std::string& url) { return handle_new_window_request(app, url); },
        .on_download = handle_download_request,
    });
    if (!window) return window.error();
    return base::success();
}

}  // namespace vindora::core
