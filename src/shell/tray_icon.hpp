#pragma once
// Inside the shell: the records behind menu items and tray icons. An item
// keeps the icons that show it, so that a change reaches each of them. Only
// shell sources include this.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "shell/app.hpp"

namespace vindora::shell::detail {

struct AppCore;

struct MenuItemRecord {
    std::weak_ptr<AppCore> core;
    std::string id;
    bool check = false;
    mutable std::mutex mutex;  // text and states are read from any thread
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<std::weak_ptr<TrayRecord>> trays;  // main thread only

    platform::MenuEntry entry() const;
};

struct TrayRecord final : platform::TraySink {
    std::weak_ptr<AppCore> core;
    std::string id;
    std::unique_ptr<platform::NativeTray> native;
    // What the icon was made from, to make it again after a clean-up that did
    // not end the program; its menu and tooltip are taken anew then.
    platform::TraySpec spec;
    Menu menu;
    mutable std::mutex mutex;
    std::string tooltip;
    std::function<void(ApplicationHandle&, const std::string&)> menu_handler;
    std::function<void(ApplicationHandle&, const TrayIconEvent&)> icon_handler;

    void on_menu_item(const std::string& item_id) override;
    void on_icon_event(const TrayIconEvent& event) override;
};

}  // namespace vindora::shell::detail
