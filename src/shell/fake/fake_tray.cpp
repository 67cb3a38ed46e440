/*
 * Test double for the platform tray service. The service builds FakeTray objects and keeps a raw
 * pointer to each until that tray's destructor calls forget, so tests can look trays up by spec
 * id. Each tray keeps its own copy of the spec, so tooltip and menu changes land in that copy.
 * User actions go straight to the sink given at creation. Failures are injected through the public
 * fail map and fail_create, which are checked before any state changes.
 */
#include "shell/fake/fake_tray.hpp"

#include <algorithm>

namespace vindora::shell::fake {

using platform::MenuEntry;

// tooltip_ reads spec_ and not spec, because spec has already been moved into spec_; this relies
// on spec_ being declared before tooltip_.
FakeTray::FakeTray(FakeTrayService& service, platform::TraySpec spec, platform::TraySink& sink)
    : service_(service), spec_(std::move(spec)), sink_(sink), tooltip_(spec_.tooltip) {}

// Unregisters the tray so tray() never returns a destroyed one. Since service_ is a reference, the
// service must outlive every tray it made.
FakeTray::~FakeTray() { service_.forget(this); }

// Separators are skipped, so an id that a separator shares never matches it. The first matching
// item wins.
const MenuEntry* FakeTray::entry(const std::string& id) const {
    for (const auto& e : spec_.menu) {
        if (e.kind != MenuEntry::Kind::separator && e.id == id) return &e;
    }
    return nullptr;
}

void FakeTray::choose(const std::string& id) {
    const MenuEntry* e = entry(id);
    // Unknown ids and disabled items are ignored without a sink call, so a test can check that
    // nothing happened.
    if (e == nullptr || !e->enabled) return;
    sink_.on_menu_item(id);
}

void FakeTray::icon_event(const platform::TrayIconEvent& event) { sink_.on_icon_event(event); }

base::Result<void> FakeTray::set_tooltip(const std::string& text) {
    if (auto it = fail.find(Op::set_tooltip); it != fail.end()) return base::make_error(it->second);
    tooltip_ = text;
    return base::success();
}

base::Result<void> FakeTray::update_item(const MenuEntry& changed) {
    if (auto it = fail.find(Op::update_item); it != fail.end()) return base::make_error(it->second);
    // The change is recorded before the menu search, so an id the menu lacks still shows up here
    // and still succeeds.
    item_updates.push_back(changed);
    for (auto& e : spec_.menu) {
        // Every matching item is replaced, not only the first.
        if (e.kind != MenuEntry::Kind::separator && e.id == changed.id) e = changed;
    }
    return base::success();
}

base::Result<std::unique_ptr<platform::NativeTray>> FakeTrayService::create_tray(const platform::TraySpec& spec,
                                                                                 platform::TraySink& sink) {
    if (fail_create) return base::make_error(*fail_create);
    auto tray = std::make_unique<FakeTray>(*this, spec, sink);
    trays_.push_back(tray.get());
    return std::unique_ptr<platform::NativeTray>(std::move(tray));
}

FakeTray* FakeTrayService::tray(const std::string& id) const {
    for (auto* t : trays_) {
        // Returns the first registered tray whose spec id matches, or nullptr when none does.
        if (t->spec().id == id) return t;
    }
    return nullptr;
}

void FakeTrayService::forget(FakeTray* tray) { std::erase(trays_, tray); }

}  // namespace vindora::shell::fake
