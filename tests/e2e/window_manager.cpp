/*
 * Plays the window manager's part for end-to-end tests on an X display that has none. Each public
 * function opens its own connection to the default display and walks the whole window tree from
 * the root. It collects the viewable windows with the given title that accept WM_DELETE_WINDOW,
 * acts on them, and closes the connection before returning. Nothing is kept between calls, so each
 * call sees the tree as it is at that moment. When no display can be opened, each function answers
 * 0, nullopt or false.
 */
#include "window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace vindora::test {
namespace {

// Reads the window's WM_PROTOCOLS list and answers whether it holds the close-request atom. A
// window without that property yields false, and the list is freed only when the read succeeded.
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

bool shown(Display* display, Window window) {
    XWindowAttributes attributes{};
    // Only IsViewable counts: a window that is mapped but has an unmapped ancestor reports
    // IsUnviewable and is left out. A failed query also gives false.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The shown top-level windows titled title: a window manager acts on what the
// user sees, never on the hidden windows of programs that went to the tray
// (or of an earlier test's program in the same process).
void collect(Display* display, Window window, const std::string& title, Atom delete_window,
             std::vector<Window>& out) {
    char* name = nullptr;
    // XFetchName returns zero for an untitled window, so only a fetched name is compared and
    // freed. A match needs the same title, close-request support and viewability together.
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        if (title == name && takes_delete_requests(display, window, delete_window) && shown(display, window)) {
            out.push_back(window);
        }
        XFree(name);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The walk descends into every child whether or not this window matched. If the query fails,
    // for example because the window has just gone, that branch is skipped.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) collect(display, children[i], title, delete_window, out);
    // Xlib may return no list when there are no children, so the list is freed only when one came
    // back.
    if (children != nullptr) XFree(children);
}

// Windows of the program come and go while a test walks the tree: an error
// about one that just went is no reason to end the test.
Display* open_display() {
    // XSetErrorHandler sets the handler for the whole process, so errors stay ignored after this
    // display is closed.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
}

}  // namespace

int close_windows_titled(const std::string& title) {
    Display* display = open_display();
    if (display == nullptr) return 0;
    // With only_if_exists False, the server creates the atoms if it lacks them, so neither is
    // None.
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    for (Window window : windows) {
        // The message has the ICCCM WM_PROTOCOLS shape: 32-bit format, the protocol atom in the
        // first word and a timestamp in the second. With an empty event mask, XSendEvent delivers
        // it to the client that created the window.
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
    // Counts the windows the request was sent to, not the ones that acted on it.
    return static_cast<int>(windows.size());
}

int shown_windows_titled(const std::string& title) {
    Display* display = open_display();
    if (display == nullptr) return 0;
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    XCloseDisplay(display);
    return static_cast<int>(windows.size());
}

std::optional<Geometry> geometry_of_window_titled(const std::string& title) {
    Display* display = open_display();
    if (display == nullptr) return std::nullopt;
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    std::optional<Geometry> geometry;
    XWindowAttributes attributes{};
    // Answers only when exactly one window matches; zero or several matches give no geometry.
    if (windows.size() == 1 && XGetWindowAttributes(display, windows[0], &attributes) != 0) {
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes hold x and y relative to the parent, which may be a frame, so the
        // window's origin is translated into root coordinates. For example, a window at 10,20
        // inside a parent at 100,50 gives 110,70; width and height stay the inner size.
        XTranslateCoordinates(display, windows[0], DefaultRootWindow(display), 0, 0, &x, &y, &child);
        geometry = Geometry{x, y, attributes.width, attributes.height};
    }
    XCloseDisplay(display);
    return geometry;
}

bool move_resize_window_titled(const std::string& title, const Geometry& to) {
    Display* display = open_display();
    if (display == nullptr) return false;
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect(display, DefaultRootWindow(display), title, delete_window, windows);
    for (Window window : windows) {
        // Every match is moved, but the answer is true only when exactly one matched. The casts
        // fit XMoveResizeWindow's unsigned size parameters.
        XMoveResizeWindow(display, window, to.x, to.y, static_cast<unsigned>(to.width),
                          static_cast<unsigned>(to.height));
    }
    XFlush(display);
    XCloseDisplay(display);
    return windows.size() == 1;
}

}  // namespace vindora::test
