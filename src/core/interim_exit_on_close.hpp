#pragma once
// Interim window-event handler, until closing window main hides it into the
// tray and the tray icon brings it back: till then a hidden window could never
// return, and a close that ended only the window would leave a process with no
// window and no tray icon.

#include "shell/app.hpp"
#include "shell/events.hpp"

namespace vindora::core {

// A close request of window main ends the program through the normal exit
// with code 0. The close itself is refused: the exit closes the window, so
// what watches the exit still finds it as the user left it.
void interim_exit_on_close_request(const shell::WebviewWindow& window, const shell::WindowEvent& event);

}  // namespace vindora::core
