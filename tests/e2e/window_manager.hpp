#pragma once
// What a window manager does for the user, for tests that drive the real
// program from outside: the close button of a top-level window, and whether
// the window shows.

#include <string>

namespace vindora::test {

// Sends the close request (WM_DELETE_WINDOW) to every top-level window titled
// title on the display of $DISPLAY; answers how many got it.
int close_windows_titled(const std::string& title);

// How many top-level windows titled title are mapped (shown) on the display.
int shown_windows_titled(const std::string& title);

}  // namespace vindora::test
