/*
 * Implements the GTK/WebKitGTK backend. init starts GTK and creates the main loop and one web
 * context, which gets the asset scheme and a download-started handler. Windows are created on that
 * context and tracked in a WindowRegistry shared with them. run_loop and quit_loop cooperate
 * through quit_requested_, so a quit asked before the loop runs is not lost. A download is offered
 * to its window's sink; an accepted one carries a DownloadWatch so that its end is reported to the
 * same window if that window still exists.
 */
#include "shell/webkitgtk/backend.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "shell/webkitgtk/asset_scheme.hpp"
#include "shell/webkitgtk/main_loop.hpp"

namespace vindora::shell::webkitgtk {

namespace {

// This wraps g_signal_connect_data so a typed handler can be passed. destroy, when given, is
// called with data when the handler is disconnected.
template <class F>
void connect(gpointer instance, const char* signal, F* handler, gpointer data, GClosureNotify destroy = nullptr) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, destroy, GConnectFlags(0));
}

// What the end of a download needs to find its window again.
struct DownloadWatch {
    // Shared ownership keeps the registry reachable at the end of the download, whatever has
    // become of the backend.
    std::shared_ptr<WindowRegistry> registry;
    // The window is kept as an id rather than a pointer, so a window closed during the download is
    // found missing.
    std::uint64_t window_id;
    std::string url;
    bool failed = false;
};

// This only notes the failure; the finished handler reports the outcome using this flag.
void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadWatch*>(data)->failed = true; }

void on_download_finished(WebKitDownload* download, gpointer data) {
    guarded([&] {
        auto* watch = static_cast<DownloadWatch*>(data);
        GtkWebWindow* window = watch->registry->by_id(watch->window_id);
        // If the window closed since the download began, the end is not reported.
        if (!window) return;
        std::optional<std::string> path;
        // The destination is a URI and becomes a local file name when it can; otherwise it is
        // passed as given, and an empty or missing one leaves path unset.
        if (const char* destination = webkit_download_get_destination(download); destination && *destination) {
            if (char* file = g_filename_from_uri(destination, nullptr, nullptr)) {
                path = file;
                g_free(file);
            } else {
                path = destination;
            }
        }
        window->sink().on_download(download_event::Finished{watch->url, path, !watch->failed});
    });
}

// This is the destroy notify of the finished handler only; the failed handler uses the same watch
// without owning it.
void free_watch(gpointer data, GClosure*) { delete static_cast<DownloadWatch*>(data); }

}  // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
    if (context_) {
        // This removes the download-started handler, connected with this as data, before the
        // context is released.
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    if (loop_) g_main_loop_unref(loop_);
}

base::Result<void> GtkBackend::init(AssetHandler assets) {
    // context_ doubles as the initialised flag, so a second init is refused.
    if (context_) return base::make_error("the backend is already initialised");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        // The message names DISPLAY, or "(none)" when it is unset or empty.
        return base::make_error(base::format("cannot open display: {}", display && *display ? display : "(none)"));
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    // The handler lives on the heap, so the pointer given to the scheme stays valid for the
    // backend's lifetime.
    assets_ = std::make_unique<AssetHandler>(std::move(assets));
    context_ = webkit_web_context_new();
    register_asset_scheme(context_, assets_.get());
    connect(context_, "download-started", &GtkBackend::on_download_started, this);
    return base::success();
}

std::string GtkBackend::asset_origin() const { return base::format("{}://{}", kAssetScheme, kAssetHost); }

void GtkBackend::run_loop() {
    if (!loop_) base::fatal("run_loop before init");
    // A quit that came before the loop ran still ends it.
    if (quit_requested_) {
        // The early quit is consumed, and the call returns at once instead of running the loop.
        quit_requested_ = false;
        return;
    }
    g_main_loop_run(loop_);
    quit_requested_ = false;
}

void GtkBackend::quit_loop() {
    // Before init there is no loop, and the request is ignored rather than remembered.
    if (!loop_) return;
    if (g_main_loop_is_running(loop_)) {
        g_main_loop_quit(loop_);
    } else {
        // For example, quit_loop followed by run_loop makes run_loop return at once and clear the
        // flag.
        quit_requested_ = true;
    }
}

void GtkBackend::post(std::function<void()> job) { post_to_main(std::move(job)); }

base::Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowSpec& spec, WindowSink& sink) {
    if (!context_) return base::make_error("the backend is not initialised");
    // Each window gets registry_, so download handlers can find it by view or by id.
    auto window = GtkWebWindow::create(context_, spec, sink, registry_);
    if (!window) return window.error();
    return std::unique_ptr<NativeWindow>(std::move(window).value());
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkBackend*>(data);
        GtkWebWindow* window = self->registry_->by_view(webkit_download_get_web_view(download));
        if (!window) {
            // Nobody to ask.
            webkit_download_cancel(download);
            return;
        }
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        const char* destination = webkit_download_get_destination(download);
        std::string url = uri ? uri : "";
        // The sink decides; false cancels the download before any watch is attached.
        bool go_on = window->sink().on_download(download_event::Requested{url, destination ? destination : ""});
        if (!go_on) {
            webkit_download_cancel(download);
            return;
        }
        // The finished handler's connection owns the watch, and free_watch deletes it when that
        // handler is disconnected.
        auto* watch = new DownloadWatch{self->registry_, window->id(), url};
        connect(download, "failed", &on_download_failed, watch);
        connect(download, "finished", &on_download_finished, watch, &free_watch);
    });
}

}  // namespace vindora::shell::webkitgtk
