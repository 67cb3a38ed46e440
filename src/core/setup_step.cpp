#include "core/setup_step.hpp"

#include <optional>
#include <string>

#include "base/fatal.hpp"
#include "core/main_window.hpp"
#include "core/managed_state.hpp"
#include "core/notification_grant.hpp"
#include "core/server_address.hpp"
#include "core/tray_menu.hpp"
#include "core/tray_menu_handlers.hpp"
#include "core/tray_texts.hpp"
#include "facilities/autostart/autostart_facility.hpp"
#include "update/update_check.hpp"
#include "update/update_recheck.hpp"

namespace vindora::core {

namespace {

base::Result<void> build_main_window(const shell::ApplicationHandle& app) {
    // Its web view hands new windows and downloads to the default browser
    // from the first page on.
    auto window = app.build_window({
        .label = std::string(kMainWindowLabel),
        .page = "setup.html",
        .title = "Vindora",
        .width = 1280,
        .height = 800,
        .resizable = true,
        .decorations = true,
        .center = true,
        .on_new_window = [app](const std::string& url) { return handle_new_window_request(app, url); },
        .on_download = handle_download_request,
    });
    if (!window) return window.error();
    return base::success();
}

// The server's pages may notify from their first load on; a stored text that
// is no server address leaves the window on the setup page, without a word.
void open_server(const shell::ApplicationHandle& app, const std::string& address) {
    grant_server_notifications(app, address);
    auto window = app.get_webview_window(kMainWindowLabel);
    if (!window) return;
    auto url = parse_server_address(address);
    if (!url) return;
    (void)window->navigate(with_client_params(*url).href());
}

}  // namespace

base::Result<void> setup_app(const shell::ApplicationHandle& app) {
    if (auto built = build_main_window(app); !built) return built;

    // The one reading of the store: every later step uses this text.
    std::optional<std::string> address = load_server_url(app);
    if (address) open_server(app, *address);
    auto texts = tray_texts(address);

    auto autostart = app.state<facilities::autostart::AutostartManager>().is_enabled();
    auto menu = build_tray_menu(app, tray_menu_rows(address, autostart && *autostart));
    if (!menu) return menu.error();

    // Before the tray icon, whose handlers read them, and before anything
    // that starts a check.
    register_managed_state(app, TrayItems{menu->status_item, menu->update_item});

    const auto& icon = app.context().default_window_icon;
    if (!icon) base::fatal(std::string(kNoWindowIcon));
    auto tray = app.build_tray({
        .id = std::string(kTrayIconId),
        .icon = *icon,
        .menu = menu->menu,
        .tooltip = texts.tooltip,
        // The left button shows the window; the menu opens on the right one.
        .menu_on_left_click = false,
        .on_menu_event = [autostart_item = menu->autostart_item](shell::ApplicationHandle& handle,
                                                                 const std::string& id) {
            handle_tray_menu_event(autostart_item, handle, id);
        },
        .on_icon_event = [](shell::ApplicationHandle& handle,
                            const shell::TrayIconEvent& event) { handle_tray_click(handle, event); },
    });
    if (!tray) return tray.error();

    update_tray_status(app, address);
    if (address) update::start_update_check(app, std::move(*address), false);
    // Also without an address: one may be saved later.
    update::start_update_recheck_thread(app);
    return base::success();
}

}  // namespace vindora::core
