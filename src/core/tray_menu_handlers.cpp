#include "core/tray_menu_handlers.hpp"

#include <variant>

#include "base/fatal.hpp"
#include "core/main_window.hpp"
#include "core/managed_state.hpp"
#include "core/server_address.hpp"
#include "core/tray_menu.hpp"
#include "facilities/autostart/autostart_facility.hpp"
#include "update/update_check.hpp"

namespace vindora::core {

namespace {

// The check mark shows what the entry is after the switch, not what the user
// asked for: a failed switch leaves the old state. Every failure is dropped.
void switch_autostart(const shell::MenuItem& autostart_item, const shell::ApplicationHandle& app) {
    const auto& manager = app.state<facilities::autostart::AutostartManager>();
    auto answer = manager.is_enabled();
    bool enabled = answer && *answer;
    auto switched = enabled ? manager.disable() : manager.enable();
    (void)autostart_item.set_checked(switched ? !enabled : enabled);
}

void change_server(const shell::ApplicationHandle& app) {
    // The page itself enters its change mode when it finds a stored address.
    if (auto window = app.get_webview_window(kMainWindowLabel)) (void)window->navigate(setup_page_url(app).href());
    show_main_window(app);
}

}  // namespace

void handle_tray_menu_event(const shell::MenuItem& autostart_item, const shell::ApplicationHandle& app,
                            std::string_view id) {
    if (id == menu_id::open) {
        show_main_window(app);
    } else if (id == menu_id::quit) {
        // The normal exit: the facilities write their stores and files on the way.
        app.exit(0);
    } else if (id == menu_id::update) {
        if (auto request = take_update_check_request(app)) {
            update::start_update_check(app, std::move(request->address), request->install_when_found);
        }
    } else if (id == menu_id::autostart) {
        switch_autostart(autostart_item, app);
    } else if (id == menu_id::change_server) {
        change_server(app);
    }
}

void handle_tray_click(const shell::ApplicationHandle& app, const shell::TrayIconEvent& event) {
    const auto* click = std::get_if<shell::tray_event::Click>(&event);
    if (click == nullptr) return;
    if (click->button == shell::MouseButton::left && click->state == shell::ButtonState::up) show_main_window(app);
}

base::url::Url setup_page_url(const shell::ApplicationHandle& app) {
    auto url = base::url::Url::parse(app.asset_url("/setup.html"));
    if (!url) base::fatal(std::string(kSetupPageAddressInvalid));
    return std::move(url).value();
}

std::optional<UpdateCheckRequest> take_update_check_request(const shell::ApplicationHandle& app) {
    auto& flow = get_update_flow(app);
    if (flow.install_running.load()) return std::nullopt;
    // Taken out before the address is read: without one, the offer stays gone.
    bool took_offer = get_pending_update(app).take();
    auto address = load_server_url(app);
    if (!address) return std::nullopt;
    return UpdateCheckRequest{std::move(*address), took_offer || flow.update_available.load()};
}

}  // namespace vindora::core
