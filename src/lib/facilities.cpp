/*
 * Makes a fresh set of the program's shell facilities on each call, each owned by its unique_ptr,
 * in a fixed order that make_builder hands to the builder one by one.
 */
#include "lib/facilities.hpp"

#include "core/second_instance.hpp"

#include "facilities/autostart/autostart_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "facilities/opener/opener_facility.hpp"
#include "facilities/single_instance/single_instance_facility.hpp"
#include "facilities/store/settings_store.hpp"
#include "facilities/updater/updater_facility.hpp"
#include "facilities/window_state/window_state_facility.hpp"

namespace vindora::lib {

std::vector<std::unique_ptr<shell::Facility>> make_facilities() {
    std::vector<std::unique_ptr<shell::Facility>> registered;
    // The single-instance facility is first in the list and is given core::handle_second_instance
    // as its handler.
    registered.push_back(std::make_unique<facilities::single_instance::SingleInstanceFacility>(core::handle_second_instance));
    registered.push_back(std::make_unique<facilities::store::SettingsStoreFacility>());
    registered.push_back(std::make_unique<facilities::notification::NotificationFacility>());
    registered.push_back(std::make_unique<facilities::window_state::WindowStateFacility>());
    registered.push_back(std::make_unique<facilities::autostart::AutostartFacility>());
    registered.push_back(std::make_unique<facilities::opener::OpenerFacility>());
    registered.push_back(std::make_unique<facilities::updater::UpdaterFacility>());
    // The list has seven entries, in the order the header lists them.
    return registered;
}

}  // namespace vindora::lib
