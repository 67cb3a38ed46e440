#pragma once
// How window main behaves as a desktop window rather than a browser tab:
// closing hides it, the tray brings it back, downloads and new windows go to
// the default browser.

#include <string>

#include "shell/app.hpp"
#include "shell/events.hpp"

namespace vindora::core {

inline constexpr std::string_view kMainWindowLabel = "main";

// The window-event handler: a close request hides the window and is refused,
// whether the hiding worked or not. Every other event is left alone.
void hide_on_close_request(const shell::WebviewWindow& window, const shell::WindowEvent& event);

// Leaves the minimized state, shows window main and gives it the keyboard
// focus, each whatever became of the one before; nothing without the window.
void show_main_window(const shell::ApplicationHandle& app);

// The client writes no downloads: a requested one is refused, and an http or
// https one goes to the default browser instead. A finished one is answered
// true.
bool handle_download_request(shell::WebviewWindow& window, const shell::DownloadEvent& event);

// The client opens no second window: an http or https address goes to the
// default browser, anything else opens nothing. Always denied.
shell::NewWindowResponse handle_new_window_request(const shell::ApplicationHandle& app, const std::string& url);

}  // namespace vindora::core
