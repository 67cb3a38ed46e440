#pragma once
// What a window manager does for the user, for tests that drive the real
// program from outside: here, the close button of a top-level window.

#include <string>

namespace vindora::test {

// Sends the close request (WM_DELETE_WINDOW) to every top-level window titled
// title on the display of $DISPLAY; answers how many got it.
int close_windows_titled(const std::string& title);

}  // namespace vindora::test
