#pragma once
// The four values that the tray, the commands, the update checks, the install
// and the re-check thread share through the shell's state registry, with every
// operation the program performs on them. A poisoned lock reads as empty and
// every write to it is skipped.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/poison_mutex.hpp"
#include "shell/app.hpp"

namespace vindora::facilities::updater {
struct FoundUpdate;
}

namespace vindora::core {

// An update a check offered, with the text of the tray entry that offers it
// (kept to restore the entry after a failed install).
struct UpdateOffer {
    std::shared_ptr<const facilities::updater::FoundUpdate> update;
    std::string menu_text;
};

struct UpdateFlow {
    static constexpr std::string_view state_name = "vindora_desktop_lib::UpdateFlow";

    std::atomic<bool> install_running{false};
    std::atomic<bool> update_available{false};

};

struct PendingUpdate {
    static constexpr std::string_view state_name = "vindora_desktop_lib::PendingUpdate";

    base::PoisonMutex<std::optional<UpdateOffer>> offer;

    // Empties it before a check; poisoned: left untouched.
    void clear();
    // Keeps the offer of a check, dropping the old one; poisoned: the offer is dropped.
    void replace(UpdateOffer new_offer);
    // Takes the offer out and drops it; answers whether there was one.
    // Poisoned: nothing taken, counts as empty.
    bool take();
    // Poisoned: counts as empty.
    bool holds_offer();
    // Restores the offer after a failed install; poisoned: the offer is dropped.
    void put_back(UpdateOffer old_offer);
};

struct LastCheckNotice {
    static constexpr std::string_view state_name = "vindora_desktop_lib::LastCheckNotice";

    base::PoisonMutex<std::string> text;

    // Poisoned: nothing changed.
    void clear();
    // Answers whether body differs from the last failure shown, and remembers
    // it then. Poisoned: nothing compared or stored, and the failure is shown.
    bool remember_if_new(std::string_view body);
};

struct TrayItems {
    static constexpr std::string_view state_name = "vindora_desktop_lib::TrayItems";

    shell::MenuItem status_item;  // id "connected"
    shell::MenuItem update_item;  // id "update"
};

// Registers the four values in their fixed order; for the setup step.
void register_managed_state(const shell::ApplicationHandle& app, TrayItems tray_items);

// Each stops the program when its value was never registered.
UpdateFlow& get_update_flow(const shell::ApplicationHandle& app);
PendingUpdate& get_pending_update(const shell::ApplicationHandle& app);
LastCheckNotice& get_last_check_notice(const shell::ApplicationHandle& app);
TrayItems& get_tray_items(const shell::ApplicationHandle& app);

}  // namespace vindora::core
