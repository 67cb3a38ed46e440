#include "support/pointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace vindora::test {

bool click_screen_at(int x, int y, int button, Modifiers held) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return false;
    }
    std::vector<KeyCode> keys;
    if (held.ctrl) keys.push_back(XKeysymToKeycode(display, XK_Control_L));
    if (held.shift) keys.push_back(XKeysymToKeycode(display, XK_Shift_L));
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), False, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace vindora::test
