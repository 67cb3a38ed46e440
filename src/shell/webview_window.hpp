#pragma once
// Inside the shell: the record behind each WebviewWindow, which hears the
// engine's window and hands every window event to the facilities, then to the
// program's handlers. Only shell sources include this.

#include <atomic>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace vindora::shell::detail {

struct AppCore;

struct WindowRecord final : WindowSink, std::enable_shared_from_this<WindowRecord> {
    std::weak_ptr<AppCore> core;
    std::string label;
    std::unique_ptr<NativeWindow> native;  // main thread only
    NewWindowHandler new_window_handler;
    DownloadHandler download_handler;
    std::atomic<bool> destroyed{false};

    bool on_close_requested() override;
    void on_moved(PhysicalPosition position) override;
    void on_resized(PhysicalSize size) override;
    void on_destroyed() override;
    void on_page_message(const std::string& url, const std::string& message, PageReply reply) override;
    NewWindowResponse on_new_window(const std::string& url) override;
    bool on_download(const DownloadEvent& event) override;
    void on_page_loaded(const std::string& url) override;
};

}  // namespace vindora::shell::detail
