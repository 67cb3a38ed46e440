#pragma once
// The two texts that say which server the client is connected to: the
// tooltip of tray icon main and the text of the menu item connected.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace vindora::core {

inline constexpr std::string_view kTrayIconId = "main";

struct TrayTexts {
    std::string tooltip;
    std::string status;
};

// "Vindora – {host}" and "Verbunden mit {host}" when the address parses as a
// URL with a host; else "Vindora – nicht verbunden" and "Nicht verbunden".
// The host text is the URL's host, with ":" and the port when the address
// names one that is not the scheme's default.
TrayTexts tray_texts(std::optional<std::string_view> address);

// Sets the tooltip of tray icon main (when there is one) and the text of the
// status item of TrayItems for address. Failures are dropped; TrayItems must
// be registered.
void update_tray_status(const shell::ApplicationHandle& app, std::optional<std::string_view> address);

}  // namespace vindora::core
