/*
 * Declares the GTK/WebKitGTK Backend: one web context and main loop per backend, a heap-held asset
 * handler, and a window registry shared with windows and download watches. Copying is deleted
 * because the object owns GLib references that its destructor releases.
 */
#pragma once
// The backend of Linux desktops: GTK 3 with WebKitGTK.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/backend.hpp"
#include "shell/webkitgtk/window.hpp"

namespace vindora::shell::webkitgtk {

class GtkBackend final : public Backend {
public:
    GtkBackend();
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;
    ~GtkBackend() override;

    base::Result<void> init(AssetHandler assets) override;
    std::string asset_origin() const override;

    void run_loop() override;
    void quit_loop() override;
    void post(std::function<void()> job) override;

    base::Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, WindowSink& sink) override;

private:
    // The function is static so it can serve as a C signal handler; the backend arrives as the
    // data pointer.
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

    std::unique_ptr<AssetHandler> assets_;
    std::shared_ptr<WindowRegistry> registry_ = std::make_shared<WindowRegistry>();
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool quit_requested_ = false;
};

}  // namespace vindora::shell::webkitgtk
