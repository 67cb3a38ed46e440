#include "window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace vindora::test {
namespace {

bool takes_delete_requests(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
        XFree(protocols);
    }
    return found;
}

void collect(Display* display, Window window, const std::string& title, Atom delete_window,
             std::vector<Window>& out) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        if (title == name && takes_delete_requests(display, window, delete_window)) out.push_back(window);
        XFree(name);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) collect(display, children[i], title, delete_window, out);
    if (children != nullptr) XFree(children);
}

}  // namespace

int close_windows_titled(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    for (Window window : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
    XCloseDisplay(display);
    return static_cast<int>(windows.size());
}

int shown_windows_titled(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    int shown = 0;
    for (Window window : windows) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) ++shown;
    }
    XCloseDisplay(display);
    return shown;
}

}  // namespace vindora::test
