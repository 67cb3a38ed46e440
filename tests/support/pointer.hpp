#pragma once
// The user's mouse and keyboard on the display of $DISPLAY, through the X
// server's test extension: the events reach windows exactly as a real user's
// do.

#include <string>

namespace vindora::test {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
};

// Moves the pointer to the screen point (x, y) and clicks button (1 left,
// 2 middle, 3 right) while holding the modifier keys. Answers whether the
// display took the events.
bool click_screen_at(int x, int y, int button = 1, Modifiers held = {});

// Moves the pointer to the screen point (x, y) without a click; with no
// window manager, key strokes then go to the window under it.
bool move_pointer_to(int x, int y);

// Types printable ASCII text key by key, with Shift where the keyboard map
// needs it, and "\n" as the Return key; answers whether the display knew every
// key and took the events.
bool type_text(const std::string& text);

}  // namespace vindora::test
