#include "facilities/single_instance/single_instance_facility.hpp"

namespace vindora::facilities::single_instance {

std::string_view SingleInstanceFacility::name() const { return kSingleInstanceFacilityName; }

}  // namespace vindora::facilities::single_instance
