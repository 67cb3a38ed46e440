#pragma once
// What a window manager does for the user, for tests that drive the real
// program from outside: the close button of a top-level window, and whether
// the window shows.

#include <optional>
#include <string>

namespace vindora::test {

// Each of these acts on the shown top-level windows titled title only.

// Sends the close request (WM_DELETE_WINDOW) to every top-level window titled
// title on the display of $DISPLAY; answers how many got it.
int close_windows_titled(const std::string& title);

// How many top-level windows titled title are mapped (shown) on the display.
int shown_windows_titled(const std::string& title);

// A window's place on the screen and its inner size, in pixels.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

// Of the one top-level window titled title, as the X server has it.
std::optional<Geometry> geometry_of_window_titled(const std::string& title);

// Moves and resizes the one window titled title, as a window manager does
// for the user's drag on this display (which has none); answers whether
// there was one.
bool move_resize_window_titled(const std::string& title, const Geometry& to);

}  // namespace vindora::test
