/*
 * Reports the updater facility's name, taken from kUpdaterFacilityName.
 */
#include "facilities/updater/updater_facility.hpp"

namespace vindora::facilities::updater {

std::string_view UpdaterFacility::name() const { return kUpdaterFacilityName; }

}  // namespace vindora::facilities::updater
