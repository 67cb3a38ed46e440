#pragma once
// The single-instance facility: one running copy: a second start hands over to the first and ends.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::single_instance {

inline constexpr std::string_view kSingleInstanceFacilityName = "single-instance";

class SingleInstanceFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::single_instance
