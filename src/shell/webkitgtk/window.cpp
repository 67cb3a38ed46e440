/*
 * Builds and runs a GTK top-level window that holds one WebKit web view, and turns GTK and WebKit
 * signals into calls on the window's sink. create sets up a user content manager (page scripts
 * and, when a message writer is given, a message handler and transport in their own script world),
 * then the view and the window, registers the window and starts the first load. Policy decisions
 * let loads into the asset scheme through only when program_load_ or committed_url_ allow them;
 * on_load_changed updates both as each load commits, and on_message passes on only messages from
 * committed_url_. Once on_destroy clears window_ and view_, every operation returns the "window is
 * gone" error. Sizes and positions move between GTK's logical units and physical ones through
 * saturating conversions by the scale factor.
 */
#include "shell/webkitgtk/window.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <libsoup/soup.h>

#include "base/text.hpp"
#include "shell/document_origin.hpp"
#include "shell/webkitgtk/asset_scheme.hpp"
#include "shell/webkitgtk/bridge.hpp"
#include "shell/webkitgtk/main_loop.hpp"

namespace vindora::shell::webkitgtk {

namespace {

// Process-wide source of window ids, atomic so the increment in the constructor is well defined on
// any thread; the first window gets 1.
std::atomic<std::uint64_t> next_window_id{1};

// Casts a typed static handler to GCallback so each signal is connected with its exact C
// signature. No destroy notify is given: the connection does not own data (the window), so
// handlers must be disconnected by data before the window goes.
template <class F>
void connect(gpointer instance, const char* signal, F* handler, gpointer data) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr, GConnectFlags(0));
}

// The error every operation and query returns once window_ is null.
base::Error gone() { return base::make_error("the window is gone"); }

// The conversions saturate: no saved or reported value wraps into another.
// The X11 window system keeps positions and sizes in 16 bits and would wrap
// what lies past them.
constexpr std::int64_t kWindowSystemLimit = 32767;

// Multiplies in 64 bits before clamping, so logical 2,000,000,000 at scale 2 gives INT32_MAX
// instead of a wrapped negative value.
std::int32_t to_physical(int logical, int scale) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{logical} * scale, INT32_MIN, INT32_MAX));
}

// Lengths clamp at 0 below, so a negative logical length reports as 0.
std::uint32_t to_physical_length(int logical, int scale) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{logical} * scale, 0, UINT32_MAX));
}

// Divides by the scale (at least 1, so a scale of 0 cannot divide by zero) and clamps to plus or
// minus 32767: physical 100000 at scale 2 gives 50000, sent as 32767. Division truncates toward
// zero, so physical -3 at scale 2 gives -1.
int to_logical(std::int64_t physical, int scale) {
    std::int64_t logical = physical / std::max(scale, 1);
    return static_cast<int>(std::clamp(logical, -kWindowSystemLimit, kWindowSystemLimit));
}

// As to_logical, but a length is at least 1: physical 1 at scale 2 divides to 0 and is sent as 1,
// so a resize never asks for a zero size.
int to_logical_length(std::uint32_t physical, int scale) {
    std::int64_t logical = std::int64_t{physical} / std::max(scale, 1);
    return static_cast<int>(std::clamp<std::int64_t>(logical, 1, kWindowSystemLimit));
}

// Completion of the snapshot started in on_screenshot_due. data is the heap-allocated target path
// made there; the unique_ptr frees it on every return path.
void write_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    guarded([&] {
        std::unique_ptr<std::string> path(static_cast<std::string*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
            // Prints GError's message when WebKit gave one, otherwise a fixed text, and frees the
            // error.
            std::fprintf(stderr, "screenshot failed: %s\n", error ? error->message : "no image");
            if (error) g_error_free(error);
            return;
        }
        // Written beside and renamed, so that whoever waits for the file never
        // reads half an image.
        std::string partial = *path + ".partial";
        cairo_status_t status = cairo_surface_write_to_png(surface, partial.c_str());
        cairo_surface_destroy(surface);
        // A failed write and a failed rename both end the same way: the message is printed and the
        // partial file is removed, so no stray file stays beside the target.
        if (status != CAIRO_STATUS_SUCCESS || std::rename(partial.c_str(), path->c_str()) != 0) {
            std::fprintf(stderr, "screenshot failed: cannot write %s\n", path->c_str());
            std::remove(partial.c_str());
        }
    });
}

// Only the main frame's main resource can become a download, so sub-frame responses always take
// WebKit's default. It is a download when WebKit cannot show its type, or when its
// Content-Disposition is "attachment", compared without regard to case; a response without headers
// is shown.
bool is_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers) return false;
    char* disposition = nullptr;
    bool attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                      disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// A link clicked with Ctrl or Shift, or with the middle button: what a
// browser opens in another tab or window.
bool opens_elsewhere(WebKitNavigationAction* action) {
    // Only link clicks count; form submissions, reloads, and back or forward never open elsewhere.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool with_key = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    // Button 2 is the middle button in GDK's numbering.
    return with_key || webkit_navigation_action_get_mouse_button(action) == 2;
}

}  // namespace

// std::erase removes every entry equal to window; removing one not listed does nothing, so both
// on_destroy and the destructor can call it.
void WindowRegistry::remove(GtkWebWindow* window) { std::erase(windows_, window); }

// Linear search. A null view matches nothing, so a window whose view_ was cleared by on_destroy is
// never found by view.
GtkWebWindow* WindowRegistry::by_view(WebKitWebView* view) const {
    for (auto* window : windows_) {
        if (view && window->view() == view) return window;
    }
    return nullptr;
}

GtkWebWindow* WindowRegistry::by_id(std::uint64_t id) const {
    for (auto* window : windows_) {
        if (window->id() == id) return window;
    }
    return nullptr;
}

// Private so that only create builds a window: the signal handlers keep its raw address as data,
// and create hands it out inside a unique_ptr.
GtkWebWindow::GtkWebWindow(WindowSink& sink, std::shared_ptr<WindowRegistry> registry, std::string label)
    : sink_(sink), registry_(std::move(registry)), label_(std::move(label)), id_(next_window_id++) {}

base::Result<std::unique_ptr<GtkWebWindow>> GtkWebWindow::create(WebKitWebContext* context, const WindowSpec& spec,
                                                                  WindowSink& sink,
                                                                  std::shared_ptr<WindowRegistry> registry) {
    // Checked before any GTK or WebKit object is made.
    if (spec.url.empty()) return base::make_error("a window needs a first page");
    // From here every error return destroys the window; window_ is still null then, so the
    // destructor only disconnects and drops content_.
    std::unique_ptr<GtkWebWindow> self(new GtkWebWindow(sink, std::move(registry), spec.label));
    auto* me = self.get();

    me->content_ = webkit_user_content_manager_new();
    // Each page script runs in the main world of the top frame, before the document's own scripts.
    for (const auto& source : spec.page_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(me->content_, script);
        webkit_user_script_unref(script);
    }
    // Without a message writer no handler is registered, so on_message never fires for this
    // window.
    if (!spec.message_writer.empty()) {
        // Handler and transport live in a world of their own, so that neither
        // page scripts nor sub-frames can post, nor read the key.
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(me->content_, kMessageHandlerName,
                                                                                     kBridgeWorldName)) {
            return base::make_error("cannot register the page message handler");
        }
        // The signal detail must be the handler name in kMessageHandlerName; messages to any other
        // handler do not reach on_message.
        connect(me->content_, "script-message-with-reply-received::vindora", &GtkWebWindow::on_message, me);
        WebKitUserScript* transport = webkit_user_script_new_for_world(
            transport_script(spec.message_writer).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorldName, nullptr, nullptr);
        webkit_user_content_manager_add_script(me->content_, transport);
        webkit_user_script_unref(transport);
    }

    // The view is given the content manager; the window keeps the reference from
    // webkit_user_content_manager_new and drops it in the destructor.
    me->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             me->content_, nullptr));
    // Every window.open reaches "create", which opens nothing: with or without
    // a click, the new-window handler hears of it.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(me->view_), TRUE);
    // policy decisions, window.open and load progress all reach the static handlers with this
    // window as data.
    connect(me->view_, "decide-policy", &GtkWebWindow::on_decide_policy, me);
    connect(me->view_, "create", &GtkWebWindow::on_create, me);
    connect(me->view_, "load-changed", &GtkWebWindow::on_load_changed, me);

    me->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(me->window_);
    me->title_ = spec.title;
    gtk_window_set_title(window, spec.title.c_str());
    // The spec's size is rounded and kept at least 1: a width of 0.4 rounds to 0 and becomes 1.
    int width = std::max(1, static_cast<int>(std::lround(spec.width)));
    int height = std::max(1, static_cast<int>(std::lround(spec.height)));
    gtk_window_set_default_size(window, width, height);
    if (!spec.resizable) {
        // A window that cannot be resized takes its content's size.
        gtk_widget_set_size_request(GTK_WIDGET(me->view_), width, height);
    }
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_decorated(window, spec.decorations);
    if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(me->view_));

    // "delete-event" is a close asked of the window system; "destroy" runs however the widget
    // goes, including close() and the destructor's own destroy when not disconnected.
    connect(me->window_, "delete-event", &GtkWebWindow::on_delete, me);
    connect(me->window_, "destroy", &GtkWebWindow::on_destroy, me);
    connect(me->window_, "configure-event", &GtkWebWindow::on_configure, me);
    connect(me->window_, "window-state-event", &GtkWebWindow::on_window_state, me);

    // Only the window labelled "main" reads VINDORA_SCREENSHOT; a set, non-empty path makes
    // on_load_changed take one snapshot after a finished load.
    if (spec.label == "main") {
        if (const char* path = std::getenv("VINDORA_SCREENSHOT"); path && *path) me->screenshot_path_ = path;
    }

    // Registered before the load starts, so signals from the first load already find the window by
    // view.
    me->registry_->add(me);
    gtk_widget_show(GTK_WIDGET(me->view_));
    if (spec.visible) gtk_widget_show(me->window_);
    // Recorded before the load so that the policy check of this very navigation allows an
    // asset-scheme address.
    me->program_load_ = spec.url;
    webkit_web_view_load_uri(me->view_, spec.url.c_str());
    return self;
}

// When the GTK window still exists (the window is dropped without close), all handlers are cut off
// before gtk_widget_destroy, so on_destroy does not run and the sink is not called on a window
// being destructed.
GtkWebWindow::~GtkWebWindow() {
    registry_->remove(this);
    if (window_) {
        disconnect();
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        // Drops create's reference after the signals naming this window are cut off.
        g_object_unref(content_);
    }
}

// Stops the pending screenshot timeout, whose data is this window, and cuts off view and content
// manager signals; window signals are cut off by the callers. A second call does nothing more,
// since the timer id is reset to 0.
void GtkWebWindow::disconnect() {
    if (screenshot_timer_) {
        g_source_remove(screenshot_timer_);
        screenshot_timer_ = 0;
    }
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (content_) g_signal_handlers_disconnect_by_data(content_, this);
}

base::Result<void> GtkWebWindow::alive() const {
    if (!window_) return gone();
    return base::success();
}

// Scale 1 once the window is gone or when GTK reports less than 1, so the conversions never divide
// by zero.
int GtkWebWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

// --- signals ---------------------------------------------------------------

gboolean GtkWebWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    // Always returns TRUE, which stops GTK's default destroy; when the sink's on_close_requested
    // returns true the window stays open, otherwise it is destroyed here.
    return guarded([&]() -> gboolean {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (self->sink_.on_close_requested()) return TRUE;
        gtk_widget_destroy(widget);
        return TRUE;
    });
}

void GtkWebWindow::on_destroy(GtkWidget* widget, gpointer data) {
    guarded([&] {
        // The order matters: signals are cut off and window_ and view_ cleared before anything can
        // call back in, so later operations return the gone error. Parked replies are released so
        // their pages hear back, then the registry forgets the window.
        auto* self = static_cast<GtkWebWindow*>(data);
        self->disconnect();
        g_signal_handlers_disconnect_by_data(widget, self);
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->parking_->release();
        self->registry_->remove(self);
        // Last: the sink may let go of this window.
        self->sink_.on_destroyed();
    });
}

// The position comes from gtk_window_get_position, the size from the event. last_position_ starts
// at INT32_MIN on both axes, so the first configure reports a move unless the position saturates
// to that very value; last_size_ starts at 0 by 0.
gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkWebWindow*>(data);
        int s = self->scale();
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
        PhysicalPosition position{to_physical(x, s), to_physical(y, s)};
        PhysicalSize size{to_physical_length(event->width, s), to_physical_length(event->height, s)};
        bool moved = position.x != self->last_position_.x || position.y != self->last_position_.y;
        bool resized = size.width != self->last_size_.width || size.height != self->last_size_.height;
        self->last_position_ = position;
        self->last_size_ = size;
        if (moved) self->sink_.on_moved(position);
        // The resize is reported only while window_ is still set after on_moved has returned.
        if (resized && self->window_) self->sink_.on_resized(size);
    });
    // FALSE lets GTK's own handling of the configure event go on.
    return FALSE;
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Caches the state for is_minimized and is_fullscreen; FALSE lets GTK's handling go on.
    static_cast<GtkWebWindow*>(data)->state_ = event->new_window_state;
    return FALSE;
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    // Returns TRUE on every path, telling WebKit the reply has been taken care of, whether it was
    // answered, parked or never wrapped.
    guarded([&] {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (!self->view_) return;
        // Dropped, the reply waits unanswered until its page is gone.
        PageReply answer = make_page_reply(reply, jsc_value_get_context(value), self->parking_);
        auto posted = posted_message(value);
        if (!posted) {
            std::fprintf(stderr, "page message without its sender dropped\n");
            return;
        }
        // The sender's own word on its address, judged against the document
        // the view holds now: a document being replaced or gone keeps no rights.
        if (!is_committed_sender(posted->sender, self->committed_url_)) return;
        // The sink gets the reply, which answers the page at most once.
        self->sink_.on_page_message(posted->sender, posted->message, std::move(answer));
    });
    return TRUE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions pass through may_show, then is_download; navigation and new-window
    // decisions go on below. FALSE lets WebKit's default decision stand; TRUE means this handler
    // decided.
    return guarded([&]() -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // The web view shows nothing for a page it cannot display, nor
            // offers it to save: such a page and an attachment become a download.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            auto* self = static_cast<GtkWebWindow*>(data);
            const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            if (!self->may_show(response, uri)) {
                std::fprintf(stderr, "page %s refused: only the program loads its own pages\n", uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (is_download(response)) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            return FALSE;
        }
        auto* self = static_cast<GtkWebWindow*>(data);
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        // A link clicked to open elsewhere asks for a new window as much as a
        // new-window target does; followed here, it would take the page away.
        bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && opens_elsewhere(action));
        // The request's address; may be null, and is passed to the sink as an empty string.
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!new_window) {
            if (self->may_load(action, uri)) return FALSE;
            std::fprintf(stderr, "navigation to %s refused: only the program loads its own pages\n", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The extra reference keeps the decision alive across the sink's call, whatever the sink
        // does meanwhile, until it is ignored below.
        g_object_ref(decision);
        self->sink_.on_new_window(uri ? uri : "");
        // Either way no second web view opens (it would come through "create"):
        // an allowed address is the sink's to open elsewhere.
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return TRUE;
    });
}

// Addresses outside the asset scheme always pass. Example: while the view shows an https page, a
// link into the asset scheme is refused; the same address after navigate() passes, since
// program_load_ matches and the navigation type is OTHER.
bool GtkWebWindow::may_load(WebKitNavigationAction* action, const char* uri) const {
    if (!is_asset_scheme(uri)) return true;
    // Asset pages redirect nowhere: a redirect there is another origin's.
    if (webkit_navigation_action_is_redirect(action)) return false;
    // The program's own load, whatever the page it replaces started meanwhile.
    if (!program_load_.empty() && program_load_ == uri &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
        return true;
    }
    // The program's own pages move among themselves (links, frames); back and
    // forward lead into them only from one of them.
    return is_asset_scheme(committed_url_.c_str());
}

bool GtkWebWindow::may_show(WebKitResponsePolicyDecision* response, const char* uri) const {
    // Responses outside the asset scheme pass, and so does any response while the view already
    // shows an asset page.
    if (!is_asset_scheme(uri) || is_asset_scheme(committed_url_.c_str())) return true;
    // Into a page of another origin (a frame of it, or a load it started) only
    // as the program's own load of the whole view.
    return webkit_response_policy_decision_is_main_frame_main_resource(response) && program_load_ == uri;
}

// Returns null so WebKit opens no second view; the sink only hears the address, empty when WebKit
// gives none.
GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkWebWindow*>(data);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        self->sink_.on_new_window(uri ? uri : "");
    });
    return nullptr;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkWebWindow*>(data);
        // A new document: the page whose calls went unanswered is gone, and
        // only the new one's messages count.
        if (event == WEBKIT_LOAD_COMMITTED) {
            // committed_url_ is read from the view at commit; clearing program_load_ means that
            // from now on only the committed page grants moves into the asset scheme.
            self->committed_url_ = self->url();
            self->program_load_.clear();
            self->parking_->release();
        }
        // Other events (started, redirected) end here; the sink hears only finished loads.
        if (event != WEBKIT_LOAD_FINISHED) return;
        std::string uri = self->url();
        // One timer at a time, and on_screenshot_due clears the path, so each window takes at most
        // one snapshot.
        if (!self->screenshot_path_.empty() && !self->screenshot_timer_) {
            // A moment's grace so that the page has painted.
            self->screenshot_timer_ = g_timeout_add(100, &GtkWebWindow::on_screenshot_due, self);
        }
        self->sink_.on_page_loaded(uri);
    });
}

// The timer id is cleared first because returning G_SOURCE_REMOVE ends the source, and disconnect
// must not remove it again.
gboolean GtkWebWindow::on_screenshot_due(gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkWebWindow*>(data);
        self->screenshot_timer_ = 0;
        std::string path = std::move(self->screenshot_path_);
        self->screenshot_path_.clear();
        if (!self->view_ || path.empty()) return;
        // The visible region only; the path moves to the heap and write_snapshot frees it.
        webkit_web_view_get_snapshot(self->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, write_snapshot, new std::string(std::move(path)));
    });
    return G_SOURCE_REMOVE;
}

// --- operations ------------------------------------------------------------

base::Result<void> GtkWebWindow::navigate(const std::string& url) {
    if (auto ok = alive(); !ok) return ok;
    if (url.empty()) return base::make_error("cannot navigate to an empty address");
    // Recorded before the load so that may_load and may_show allow an asset-scheme address; other
    // addresses pass either way.
    program_load_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
    return base::success();
}

std::string GtkWebWindow::url() const {
    if (!view_) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

base::Result<void> GtkWebWindow::eval(const std::string& script) {
    if (auto ok = alive(); !ok) return ok;
    // No callback: the result and any script error are dropped, so success only means the script
    // was handed to the view.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return base::success();
}

base::Result<void> GtkWebWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    gtk_widget_show(window_);
    return base::success();
}

base::Result<void> GtkWebWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    gtk_widget_hide(window_);
    return base::success();
}

base::Result<void> GtkWebWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_deiconify(GTK_WINDOW(window_));
    return base::success();
}

base::Result<void> GtkWebWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_iconify(GTK_WINDOW(window_));
    return base::success();
}

base::Result<void> GtkWebWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_maximize(GTK_WINDOW(window_));
    return base::success();
}

base::Result<void> GtkWebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_present(GTK_WINDOW(window_));
    return base::success();
}

base::Result<void> GtkWebWindow::set_fullscreen(bool on) {
    if (auto ok = alive(); !ok) return ok;
    if (on) {
        gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
    return base::success();
}

base::Result<void> GtkWebWindow::set_decorations(bool on) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_decorated(GTK_WINDOW(window_), on);
    return base::success();
}

base::Result<void> GtkWebWindow::set_inner_size(PhysicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    int s = scale();
    // Physical to logical by the window's scale: 1920 by 1080 at scale 2 asks GTK for 960 by 540.
    gtk_window_resize(GTK_WINDOW(window_), to_logical_length(size.width, s), to_logical_length(size.height, s));
    return base::success();
}

base::Result<void> GtkWebWindow::set_outer_position(PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    int s = scale();
    // Positions use the same scale and are clamped to the window system's 16-bit range.
    gtk_window_move(GTK_WINDOW(window_), to_logical(position.x, s), to_logical(position.y, s));
    return base::success();
}

base::Result<void> GtkWebWindow::close() {
    if (auto ok = alive(); !ok) return ok;
    // The program's own close: no close request; the sink hears on_destroyed.
    gtk_widget_destroy(window_);
    return base::success();
}

base::Result<bool> GtkWebWindow::is_visible() const {
    if (!window_) return gone();
    return static_cast<bool>(gtk_widget_get_visible(window_));
}

base::Result<bool> GtkWebWindow::is_minimized() const {
    if (!window_) return gone();
    // Minimized and fullscreen come from state_, updated only by window-state-event; maximized and
    // decorated are asked of GTK directly.
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

base::Result<bool> GtkWebWindow::is_maximized() const {
    if (!window_) return gone();
    return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

base::Result<bool> GtkWebWindow::is_fullscreen() const {
    if (!window_) return gone();
    return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

base::Result<bool> GtkWebWindow::is_decorated() const {
    if (!window_) return gone();
    return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

base::Result<PhysicalSize> GtkWebWindow::inner_size() const {
    if (!window_) return gone();
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    int s = scale();
    // GTK's logical size times the window's scale: 800 by 600 at scale 2 reports 1600 by 1200.
    return PhysicalSize{to_physical_length(width, s), to_physical_length(height, s)};
}

base::Result<PhysicalPosition> GtkWebWindow::outer_position() const {
    if (!window_) return gone();
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    int s = scale();
    return PhysicalPosition{to_physical(x, s), to_physical(y, s)};
}

base::Result<std::vector<Monitor>> GtkWebWindow::monitors() const {
    if (!window_) return gone();
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> out;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        // Each monitor uses its own scale, not the window's: a logical 1920 by 1080 monitor at
        // scale 2 reports 3840 by 2160 and a scale of 2.0.
        int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        out.push_back(Monitor{PhysicalPosition{to_physical(area.x, s), to_physical(area.y, s)},
                              PhysicalSize{to_physical_length(area.width, s), to_physical_length(area.height, s)},
                              static_cast<double>(s)});
    }
    return out;
}

// title_ is written only in create, so it stays the spec's title whatever the page shows.
std::string GtkWebWindow::title() const { return title_; }

}  // namespace vindora::shell::webkitgtk
