#include "core/setup_step.hpp"

namespace vindora::core {

base::Result<void> setup_app(const shell::ApplicationHandle& app) {
    // Window main on the embedded setup page.
    auto window = app.build_window({
        .label = "main",
        .page = "setup.html",
        .title = "Vindora",
        .width = 1280,
        .height = 800,
        .resizable = true,
        .decorations = true,
        .center = true,
    });
    if (!window) return window.error();
    return base::success();
}

}  // namespace vindora::core
