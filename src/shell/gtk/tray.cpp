/*
 * make_tray returns a tray that only stores its spec. Tooltip and menu changes update a private
 * copy, and nothing reaches the desktop or the sink.
 */
#include "shell/gtk/tray.hpp"

#include <algorithm>

namespace vindora::shell::gtk {

namespace {

// Keeps the tooltip and menu; nothing is shown yet.
class MemoryTray final : public NativeTray {
public:
    explicit MemoryTray(const TraySpec& spec) : spec_(spec) {}

    base::Result<void> set_tooltip(const std::string& text) override {
        spec_.tooltip = text;
        return base::success();
    }

    base::Result<void> update_item(const MenuEntry& entry) override {
        auto it = std::find_if(spec_.menu.begin(), spec_.menu.end(),
                               [&](const MenuEntry& e) { return !e.id.empty() && e.id == entry.id; });
        // Entries with an empty id never match. Unlike the fake tray, an unknown id is an error
        // here and nothing is changed.
        if (it == spec_.menu.end()) return base::make_error("no menu item " + entry.id);
        *it = entry;
        return base::success();
    }

private:
    TraySpec spec_;
};

}  // namespace

// The sink goes unused because this tray produces no user events.
std::unique_ptr<NativeTray> make_tray(const TraySpec& spec, TraySink&) { return std::make_unique<MemoryTray>(spec); }

}  // namespace vindora::shell::gtk
