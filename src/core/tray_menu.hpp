#pragma once
// The menu of tray icon main: its items with their ids, kinds, texts and the
// states they start with, and the shell's menu built from them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace vindora::core {

namespace menu_id {
inline constexpr std::string_view connected = "connected";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view change_server = "change_server";
inline constexpr std::string_view update = "update";
inline constexpr std::string_view autostart = "autostart";
inline constexpr std::string_view quit = "quit";
}  // namespace menu_id

inline constexpr std::string_view kOpenText = "Öffnen";
inline constexpr std::string_view kChangeServerText = "Server-Adresse ändern…";
inline constexpr std::string_view kSearchingForUpdatesText = "Suche nach Updates…";
inline constexpr std::string_view kNoUpdateCheckAgainText = "Kein Update verfügbar – erneut prüfen";
inline constexpr std::string_view kAutostartText = "Mit Windows starten";
inline constexpr std::string_view kQuitText = "Beenden";

struct TrayMenuRow {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = false;
    bool checked = false;  // check items only
};

// The nine rows top to bottom, separators included, as the menu starts:
// address is the stored server address, if any (it decides the status text
// and the update entry, which is disabled while the first check runs);
// autostart_enabled is what is_enabled answered, a failure counting as no.
std::vector<TrayMenuRow> tray_menu_rows(std::optional<std::string_view> address, bool autostart_enabled);

// The shell's menu from rows, with the items that others keep.
struct TrayMenu {
    shell::Menu menu;
    shell::MenuItem status_item;     // connected
    shell::MenuItem update_item;     // update
    shell::MenuItem autostart_item;  // autostart
};

// Builds the items in row order, then the menu; the first failure ends it.
base::Result<TrayMenu> build_tray_menu(const shell::ApplicationHandle& app, const std::vector<TrayMenuRow>& rows);

}  // namespace vindora::core
