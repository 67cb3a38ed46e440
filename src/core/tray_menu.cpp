/*
 * Describes the tray menu as a list of rows and turns those rows into the shell's menu.
 * tray_menu_rows fixes the order and starting states from the stored address and the autostart
 * answer. build_tray_menu creates each item through the application handle, adds it to the builder
 * and keeps the connected, update and autostart items so callers can change them later.
 */
#include "core/tray_menu.hpp"

#include "base/text.hpp"
#include "core/tray_texts.hpp"

namespace vindora::core {

std::vector<TrayMenuRow> tray_menu_rows(std::optional<std::string_view> address, bool autostart_enabled) {
    using Kind = TrayMenuRow::Kind;
    // An address that is present but empty counts as not stored, just like none.
    bool stored = address && !address->empty();
    auto item = [](std::string_view id, std::string_view text, bool enabled) {
        return TrayMenuRow{Kind::item, std::string(id), std::string(text), enabled, false};
    };
    const TrayMenuRow separator{Kind::separator, {}, {}, false, false};
    // With an address, the update entry starts disabled with the searching text; without one, it
    // is enabled and offers a new check.
    return {
        item(menu_id::connected, tray_texts(address).status, false),
        separator,
        item(menu_id::open, kOpenText, true),
        item(menu_id::change_server, kChangeServerText, true),
        item(menu_id::update, stored ? kSearchingForUpdatesText : kNoUpdateCheckAgainText, !stored),
        separator,
        TrayMenuRow{Kind::check, std::string(menu_id::autostart), std::string(kAutostartText), true, autostart_enabled},
        separator,
        item(menu_id::quit, kQuitText, true),
    };
}

base::Result<TrayMenu> build_tray_menu(const shell::ApplicationHandle& app, const std::vector<TrayMenuRow>& rows) {
    shell::MenuBuilder builder;
    std::optional<shell::MenuItem> status;
    std::optional<shell::MenuItem> update;
    std::optional<shell::MenuItem> autostart;
    for (const auto& row : rows) {
        if (row.kind == TrayMenuRow::Kind::separator) {
            builder.separator();
            continue;
        }
        auto built = row.kind == TrayMenuRow::Kind::check
                         ? app.make_check_item(row.id, row.text, row.enabled, row.checked)
                         : app.make_menu_item(row.id, row.text, row.enabled);
        if (!built) return built.error();
        // Items are matched by id after they are built, so a duplicate id keeps the last item
        // built.
        if (row.id == menu_id::connected) status = *built;
        if (row.id == menu_id::update) update = *built;
        if (row.id == menu_id::autostart) autostart = *built;
        builder.item(*built);
    }
    // Rows missing any of the three tracked ids fail here, after their items were made but before
    // the menu is built.
    if (!status || !update || !autostart) {
        return base::make_error("the tray menu needs the items connected, update and autostart");
    }
    auto menu = builder.build();
    if (!menu) return menu.error();
    return TrayMenu{std::move(menu).value(), *status, *update, *autostart};
}

}  // namespace vindora::core
