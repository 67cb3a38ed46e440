#include "facilities/autostart/autostart_facility.hpp"

namespace vindora::facilities::autostart {

std::string_view AutostartFacility::name() const { return kAutostartFacilityName; }

}  // namespace vindora::facilities::autostart
