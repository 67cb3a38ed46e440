#include "core/main_window.hpp"

#include <variant>

#include "base/url/url.hpp"
#include "core/server_address.hpp"
#include "facilities/opener/opener_facility.hpp"

namespace vindora::core {

namespace {

// Only http and https leave the client: any other scheme (a local program's,
// a file, data or blob) would let a page start whatever the system registered.
void open_if_external(const shell::ApplicationHandle& app, const std::string& url) {
    auto parsed = base::url::Url::parse(url);
    if (!parsed) return;
    if (auto text = external_link_url(*parsed)) (void)facilities::opener::open_in_browser(app, *text);
}

}  // namespace

void hide_on_close_request(const shell::WebviewWindow& window, const shell::WindowEvent& event) {
    const auto* close = std::get_if<shell::window_event::CloseRequested>(&event);
    if (close == nullptr) return;
    (void)window.hide();
    close->refuse();
}

void show_main_window(const shell::ApplicationHandle& app) {
    auto window = app.get_webview_window(kMainWindowLabel);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

bool handle_download_request(shell::WebviewWindow& window, const shell::DownloadEvent& event) {
    const auto* requested = std::get_if<shell::download_event::Requested>(&event);
    if (requested == nullptr) return true;
    open_if_external(window.app(), requested->url);
    return false;
}

shell::NewWindowResponse handle_new_window_request(const shell::ApplicationHandle& app, const std::string& url) {
    open_if_external(app, url);
    return shell::NewWindowResponse::deny;
}

}  // namespace vindora::core
