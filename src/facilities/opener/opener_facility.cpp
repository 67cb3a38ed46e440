#include "facilities/opener/opener_facility.hpp"

namespace vindora::facilities::opener {

std::string_view OpenerFacility::name() const { return kOpenerFacilityName; }

}  // namespace vindora::facilities::opener
