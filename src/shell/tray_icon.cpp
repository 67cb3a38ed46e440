/*
 * Implements menu items and tray icons over shared records. A MenuItem or TrayIcon handle holds a
 * shared_ptr to its record, and records point back to the application core only weakly. Item and
 * tooltip changes run through core->main_calls, and an item change is pushed to every live tray
 * that lists the item. build_tray makes the native tray, links each menu item to the new tray
 * record and registers the record by id. The core can drop every native tray, either forgetting
 * the records or keeping them so restore_trays_before_exit can rebuild the icons from the saved
 * spec with the current tooltip and item states.
 */
#include "shell/tray_icon.hpp"

#include "base/text.hpp"
#include "shell/app_core.hpp"

namespace vindora::shell {

namespace detail {

platform::MenuEntry MenuItemRecord::entry() const {
    // The lock makes text and states a consistent copy while setters may run elsewhere; id and
    // check are set at creation and read without it.
    std::lock_guard lock(mutex);
    platform::MenuEntry e;
    e.kind = check ? platform::MenuEntry::Kind::check : platform::MenuEntry::Kind::item;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.checked = checked;
    return e;
}

void TrayRecord::on_menu_item(const std::string& item_id) {
    auto app = lock_core(core)->handle();
    if (menu_handler) menu_handler(app, item_id);
}

void TrayRecord::on_icon_event(const TrayIconEvent& event) {
    auto app = lock_core(core)->handle();
    if (icon_handler) icon_handler(app, event);
}

void AppCore::remove_trays() {
    // The map is swapped out under the core's lock, and the native icons are released after the
    // lock is dropped.
    std::map<std::string, std::shared_ptr<TrayRecord>, std::less<>> gone;
    {
        std::lock_guard lock(mutex);
        gone.swap(trays);
    }
    // Records live on while handles or items still hold them, but without native, so a later
    // set_tooltip reports the icon as removed.
    for (auto& [id, tray] : gone) tray->native.reset();
}

void AppCore::remove_trays_before_exit() {
    std::map<std::string, std::shared_ptr<TrayRecord>, std::less<>> gone;
    {
        std::lock_guard lock(mutex);
        gone.swap(trays);
    }
    for (auto& [id, tray] : gone) {
        tray->native.reset();
        // Unlike remove_trays, the records are kept in trays_before_exit for a later restore.
        trays_before_exit.push_back(tray);
    }
}

void AppCore::restore_trays_before_exit() {
    // The list is moved out first, so trays that fail to come back are dropped and a second
    // restore does nothing; clear() leaves the moved-from vector surely empty.
    auto kept = std::move(trays_before_exit);
    trays_before_exit.clear();
    for (auto& tray : kept) {
        platform::TraySpec spec = tray->spec;
        {
            std::lock_guard lock(tray->mutex);
            // The saved spec is refreshed with the current tooltip and item states, since both can
            // change after the icon was first made.
            spec.tooltip = tray->tooltip;
        }
        spec.menu.clear();
        for (const auto& entry : tray->menu.entries()) {
            if (entry.item) {
                spec.menu.push_back(entry.item->record_->entry());
            } else {
                spec.menu.push_back(platform::MenuEntry{platform::MenuEntry::Kind::separator, {}, {}, false, false});
            }
        }
        auto native = tray_service.create_tray(spec, *tray);
        // An icon the system will not take back stays away, as before.
        if (!native) continue;
        // The record is registered again only once its native icon exists; emplace keeps any tray
        // already registered under the same id.
        tray->native = std::move(native).value();
        std::lock_guard lock(mutex);
        trays.emplace(tray->id, tray);
    }
}

}  // namespace detail

// ---- MenuItem

const std::string& MenuItem::id() const { return record_->id; }
std::string MenuItem::text() const {
    std::lock_guard lock(record_->mutex);
    return record_->text;
}
bool MenuItem::is_enabled() const {
    std::lock_guard lock(record_->mutex);
    return record_->enabled;
}
bool MenuItem::is_check() const { return record_->check; }
bool MenuItem::is_checked() const {
    std::lock_guard lock(record_->mutex);
    return record_->checked;
}

namespace {

base::Result<void> change_item(const std::shared_ptr<detail::MenuItemRecord>& record,
                               const std::function<void(detail::MenuItemRecord&)>& change) {
    // When the core is gone, the change is applied on the calling thread instead of through
    // main_calls.
    auto core = record->core.lock();
    auto apply = [&]() -> base::Result<void> {
        {
            // Only the field change holds the item's lock; entry() takes the same non-recursive
            // mutex itself, so the lock must be released first.
            std::lock_guard lock(record->mutex);
            change(*record);
        }
        auto entry = record->entry();
        // Trays that are gone or have no native icon are skipped. The first failed update is
        // returned, leaving later trays unchanged while the record already holds the new value.
        for (auto& weak : record->trays) {
            if (auto tray = weak.lock(); tray && tray->native) {
                if (auto r = tray->native->update_item(entry); !r) return r;
            }
        }
        return base::success();
    };
    if (!core) return apply();
    return core->main_calls.call<void>(apply);
}

}  // namespace

base::Result<void> MenuItem::set_text(std::string text) const {
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.text = text; });
}
base::Result<void> MenuItem::set_enabled(bool enabled) const {
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.enabled = enabled; });
}
base::Result<void> MenuItem::set_checked(bool checked) const {
    // Plain items refuse a check state rather than store one that would never be shown.
    if (!record_->check) return base::make_error(base::format("menu item `{}` has no check mark", record_->id));
    return change_item(record_, [&](detail::MenuItemRecord& r) { r.checked = checked; });
}

MenuBuilder& MenuBuilder::item(const MenuItem& item) {
    menu_.entries_.push_back(Menu::Entry{item});
    return *this;
}
MenuBuilder& MenuBuilder::separator() {
    // An Entry without an item is read as a separator by build_tray and by restore.
    menu_.entries_.push_back(Menu::Entry{});
    return *this;
}
// This never fails as written; the menu is moved out of the builder.
base::Result<Menu> MenuBuilder::build() { return std::move(menu_); }

// ---- TrayIcon

const std::string& TrayIcon::id() const { return record_->id; }
std::string TrayIcon::tooltip() const {
    std::lock_guard lock(record_->mutex);
    return record_->tooltip;
}
base::Result<void> TrayIcon::set_tooltip(std::string text) const {
    // Unlike item changes, a tooltip change needs the core and fails when it is gone.
    auto core = record_->core.lock();
    if (!core) return base::make_error("the application is gone");
    auto record = record_;
    return core->main_calls.call<void>([record, text]() -> base::Result<void> {
        if (!record->native) return base::make_error(base::format("tray icon `{}` was removed", record->id));
        // The stored tooltip changes only after the native icon accepts it, so tooltip() and a
        // later restore match what is shown.
        if (auto r = record->native->set_tooltip(text); !r) return r;
        std::lock_guard lock(record->mutex);
        record->tooltip = text;
        return base::success();
    });
}

// ---- the handle's menus and trays

base::Result<MenuItem> ApplicationHandle::make_menu_item(std::string id, std::string text, bool enabled) const {
    // The new item belongs to no tray yet; its trays list fills when build_tray uses a menu that
    // holds it. The id is not checked for uniqueness here.
    auto record = std::make_shared<detail::MenuItemRecord>();
    record->core = core_;
    record->id = std::move(id);
    record->text = std::move(text);
    record->enabled = enabled;
    return MenuItem(record);
}

base::Result<MenuItem> ApplicationHandle::make_check_item(std::string id, std::string text, bool enabled,
                                                          bool checked) const {
    auto record = std::make_shared<detail::MenuItemRecord>();
    record->core = core_;
    record->id = std::move(id);
    record->text = std::move(text);
    record->enabled = enabled;
    record->check = true;
    record->checked = checked;
    return MenuItem(record);
}

base::Result<TrayIcon> ApplicationHandle::build_tray(TrayIconOptions options) const {
    auto core = core_;
    return core->main_calls.call<TrayIcon>([core, options = std::move(options)]() mutable -> base::Result<TrayIcon> {
        {
            std::lock_guard lock(core->mutex);
            // A duplicate id is refused before anything native is made.
            if (core->trays.contains(options.id)) {
                return base::make_error(base::format("a tray icon with id `{}` already exists", options.id));
            }
        }
        auto record = std::make_shared<detail::TrayRecord>();
        record->core = core;
        record->id = options.id;
        record->tooltip = options.tooltip;
        record->menu_handler = std::move(options.on_menu_event);
        record->icon_handler = std::move(options.on_icon_event);

        platform::TraySpec spec;
        spec.id = options.id;
        if (options.icon) spec.icon = *options.icon;
        spec.tooltip = options.tooltip;
        spec.menu_on_left_click = options.menu_on_left_click;
        if (options.menu) {
            // The menu is copied, but its items share their records, so later item changes still
            // reach this tray.
            record->menu = *options.menu;
            for (const auto& entry : record->menu.entries()) {
                if (entry.item) {
                    spec.menu.push_back(entry.item->record_->entry());
                } else {
                    spec.menu.push_back(
                        platform::MenuEntry{platform::MenuEntry::Kind::separator, {}, {}, false, false});
                }
            }
        }
        // The record is passed as the sink for the tray's clicks and icon events.
        auto native = core->tray_service.create_tray(spec, *record);
        // On failure nothing has been linked or registered yet, so the record is simply dropped.
        if (!native) return native.error();
        record->native = std::move(native).value();
        record->spec = std::move(spec);
        for (const auto& entry : record->menu.entries()) {
            // Each item keeps a weak pointer to this tray so change_item can update it; an item
            // listed twice in the menu is linked twice.
            if (entry.item) entry.item->record_->trays.push_back(record);
        }
        {
            std::lock_guard lock(core->mutex);
            core->trays.emplace(record->id, record);
        }
        return TrayIcon(record);
    });
}

std::optional<TrayIcon> ApplicationHandle::tray_by_id(std::string_view id) const {
    // The lookup reads the map directly under the core lock, not through main_calls, and finds
    // only icons currently registered.
    std::lock_guard lock(core_->mutex);
    auto it = core_->trays.find(id);
    if (it == core_->trays.end()) return std::nullopt;
    return TrayIcon(it->second);
}

}  // namespace vindora::shell
