#pragma once
// What the tray icon main does: the menu's entries, and a click on the icon
// that brings window main back.

#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "shell/app.hpp"
#include "shell/events.hpp"

namespace vindora::core {

inline constexpr std::string_view kSetupPageAddressInvalid = "setup_page_url: feste Adresse muss gueltig sein";

// The menu handler: open, change_server, update, autostart and quit; any other
// id (the disabled connected entry among them) does nothing. autostart_item is
// the entry whose check mark follows the autostart entry.
void handle_tray_menu_event(const shell::MenuItem& autostart_item, const shell::ApplicationHandle& app,
                            std::string_view id);

// The icon handler: only the left button going up shows window main, so a
// double click shows it through the release before it.
void handle_tray_click(const shell::ApplicationHandle& app, const shell::TrayIconEvent& event);

// The embedded setup page (the one window main starts on) under the shell's
// origin for the program's own pages, without parameters. A text that does
// not parse stops the program.
base::url::Url setup_page_url(const shell::ApplicationHandle& app);

// What a click on the update entry asks for: a check of address, installing at
// once when it finds an update.
struct UpdateCheckRequest {
    std::string address;
    bool install_when_found = false;
};

// The update entry's decision: nothing while an install runs; otherwise takes
// a pending offer out (dropping it) and answers the check to start, none
// without a stored address. Installs at once when an offer was taken, or else
// when the last check offered an update.
std::optional<UpdateCheckRequest> take_update_check_request(const shell::ApplicationHandle& app);

}  // namespace vindora::core
