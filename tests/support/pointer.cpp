/*
 * Sends synthetic input through the XTest extension. Each function opens its own connection to the
 * display named by $DISPLAY, sends its events with no delay, and calls XSync so the server has
 * taken them before the connection closes. A click presses the modifiers, presses and releases the
 * button, then releases the modifiers; typing maps each byte to a keysym and adds Shift where the
 * key's map needs it.
 */
#include "support/pointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <vector>

namespace vindora::test {

bool click_screen_at(int x, int y, int button, Modifiers held) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Answers false, and closes the connection, when the display has no XTEST.
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return false;
    }
    std::vector<KeyCode> keys;
    if (held.ctrl) keys.push_back(XKeysymToKeycode(display, XK_Control_L));
    if (held.shift) keys.push_back(XKeysymToKeycode(display, XK_Shift_L));
    // Screen -1 means the screen the pointer is currently on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), False, CurrentTime);
    // Modifiers are released in reverse order: Ctrl then Shift are pressed, Shift then Ctrl are
    // released.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool move_pointer_to(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

namespace {

// One key stroke, with Shift held when the keysym sits on the key's shifted level.
bool stroke(Display* display, KeySym sym) {
    KeyCode code = XKeysymToKeycode(display, sym);
    // Code 0 means no key in the current map produces this keysym.
    if (code == 0) return false;
    // Shift is used only when the keysym is on level 1 of group 0 and not on level 0. XK_A maps to
    // the a key, whose level 0 is XK_a and level 1 is XK_A, so Shift is held; for XK_a it is not.
    bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym && XkbKeycodeToKeysym(display, code, 0, 1) == sym;
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    return true;
}

template <class F>
bool with_keyboard(F&& strokes) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    bool ok = strokes(display);
    // Syncs even after a failed stroke, so the keys sent before it still reach the server.
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

}  // namespace

bool type_text(const std::string& text) {
    return with_keyboard([&](Display* display) {
        // Stops at the first byte with no stroke, such as part of a UTF-8 character or a tab, and
        // answers false. Keys before it are already sent.
        for (unsigned char c : text) {
            if (c == '\n') {
                if (!stroke(display, XK_Return)) return false;
                continue;
            }
            // Latin-1 keysyms equal their character codes.
            if (c < 0x20 || c > 0x7e || !stroke(display, static_cast<KeySym>(c))) return false;
        }
        return true;
    });
}

}  // namespace vindora::test
