#pragma once
// The window-state facility: the remembered size, position and state of each window.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::window_state {

inline constexpr std::string_view kWindowStateFacilityName = "window-state";

class WindowStateFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::window_state
