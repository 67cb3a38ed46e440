#pragma once
// The opener facility: opening addresses in the default browser.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::opener {

inline constexpr std::string_view kOpenerFacilityName = "opener";

class OpenerFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::opener
