#pragma once
// The setup step: what the shell runs once its event loop is ready. It builds
// window main, the first navigation to the stored server, the tray menu and
// tray icon main, the shared state and the first update check.

#include <string_view>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace vindora::core {

inline constexpr std::string_view kNoWindowIcon = "setup_app: der Kontext muss ein Fenstersymbol haben";

// Fails with the shell's error when window main, a menu item, the menu or the
// tray icon cannot be built; nothing after the failed part is made then.
// Without the autostart manager or the context's window icon the program stops.
base::Result<void> setup_app(const shell::ApplicationHandle& app);

}  // namespace vindora::core
