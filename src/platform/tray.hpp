#pragma once
// The icon in the notification area with its menu: what the shell asks of the
// system's tray service, and what the icon reports back. Everything here runs
// on the main thread.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/rgba_image.hpp"

namespace vindora::platform {

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

namespace tray_event {
struct Click {
    MouseButton button;
    ButtonState state;
};
struct DoubleClick {
    MouseButton button;
};
struct Enter {};
struct Move {};
struct Leave {};
}  // namespace tray_event

using TrayIconEvent =
    std::variant<tray_event::Click, tray_event::DoubleClick, tray_event::Enter, tray_event::Move, tray_event::Leave>;

// One entry of a tray menu as the system shows it.
struct MenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

struct TraySpec {
    std::string id;
    base::RgbaImage icon;
    std::string tooltip;
    bool menu_on_left_click = true;
    std::vector<MenuEntry> menu;
};

class TraySink {
public:
    virtual ~TraySink() = default;
    virtual void on_menu_item(const std::string& id) = 0;
    virtual void on_icon_event(const TrayIconEvent& event) = 0;
};

class NativeTray {
public:
    virtual ~NativeTray() = default;
    virtual base::Result<void> set_tooltip(const std::string& text) = 0;
    // The entry with entry.id changed its text, enabled state or check mark.
    virtual base::Result<void> update_item(const MenuEntry& entry) = 0;
};

class TrayService {
public:
    virtual ~TrayService() = default;
    // The icon stays until the answer is dropped; sink must outlive it.
    virtual base::Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, TraySink& sink) = 0;
};

// This system's tray service.
std::unique_ptr<TrayService> make_tray_service();

}  // namespace vindora::platform
