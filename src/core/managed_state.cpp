/*
 * Implements the lock-guarded operations on the pending update offer and the last shown check
 * failure, and registers and looks up the four shared values in the shell's state registry. Each
 * mutex operation returns early on a poisoned lock, so a poisoned offer reads as absent and a
 * poisoned notice lets every failure through.
 */
#include "core/managed_state.hpp"

#include <utility>

namespace vindora::core {

void PendingUpdate::clear() {
    auto guard = offer.lock();
    if (guard.poisoned()) return;
    guard->reset();
}

void PendingUpdate::replace(UpdateOffer new_offer) {
    auto guard = offer.lock();
    if (guard.poisoned()) return;
    *guard = std::move(new_offer);
}

bool PendingUpdate::take() {
    std::optional<UpdateOffer> taken;
    {
        auto guard = offer.lock();
        if (guard.poisoned()) return false;
        // The swap moves the offer into the local and leaves the shared slot empty in one step, so
        // the slot is already empty when the guard is released.
        taken.swap(*guard);
    }
    // Dropped here, outside the lock.
    return taken.has_value();
}

bool PendingUpdate::holds_offer() {
    auto guard = offer.lock();
    if (guard.poisoned()) return false;
    return guard->has_value();
}

void PendingUpdate::put_back(UpdateOffer old_offer) {
    auto guard = offer.lock();
    if (guard.poisoned()) return;
    *guard = std::move(old_offer);
}

void LastCheckNotice::clear() {
    auto guard = text.lock();
    if (guard.poisoned()) return;
    guard->clear();
}

bool LastCheckNotice::remember_if_new(std::string_view body) {
    auto guard = text.lock();
    if (guard.poisoned()) return true;
    // Equal text answers false, so the same failure is not shown twice in a row; after clear(), an
    // empty body also counts as already shown.
    if (*guard == body) return false;
    guard->assign(body);
    return true;
}

void register_managed_state(const shell::ApplicationHandle& app, TrayItems tray_items) {
    app.manage(std::move(tray_items));
    app.manage<PendingUpdate>();
    app.manage<UpdateFlow>();
    app.manage<LastCheckNotice>();
}

UpdateFlow& get_update_flow(const shell::ApplicationHandle& app) { return app.state<UpdateFlow>(); }
PendingUpdate& get_pending_update(const shell::ApplicationHandle& app) { return app.state<PendingUpdate>(); }
LastCheckNotice& get_last_check_notice(const shell::ApplicationHandle& app) { return app.state<LastCheckNotice>(); }
TrayItems& get_tray_items(const shell::ApplicationHandle& app) { return app.state<TrayItems>(); }

}  // namespace vindora::core
