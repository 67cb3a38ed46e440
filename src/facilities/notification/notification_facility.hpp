#pragma once
// The notification facility: desktop notifications from the program and from permitted pages.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::notification {

inline constexpr std::string_view kNotificationFacilityName = "notification";

class NotificationFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::notification
