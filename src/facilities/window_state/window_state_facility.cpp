#include "facilities/window_state/window_state_facility.hpp"

namespace vindora::facilities::window_state {

std::string_view WindowStateFacility::name() const { return kWindowStateFacilityName; }

}  // namespace vindora::facilities::window_state
