#pragma once
// The autostart facility: the entry that starts the program at login.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::autostart {

inline constexpr std::string_view kAutostartFacilityName = "autostart";

class AutostartFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::autostart
