#pragma once
// The notification facility: desktop notifications from the program and from
// the pages that a capability permits. Its page commands: notify,
// request_permission (always "granted": the program asks nobody) and
// is_permission_granted (always true); the access check decides which pages
// reach them.

#include <optional>
#include <string_view>

#include "facilities/notification/show_notification.hpp"
#include "shell/facility.hpp"

namespace vindora::facilities::notification {

inline constexpr std::string_view kNotificationFacilityName = "notification";

class NotificationFacility final : public shell::Facility {
public:
    // display: the system's notifications unless a test gives another.
    explicit NotificationFacility(Display display = {});

    std::string_view name() const override;
    base::Result<void> initialize(const shell::ApplicationHandle& app) override;
    bool on_command(std::string_view command, shell::Invoke& call) override;

private:
    Display display_;
    std::optional<shell::ApplicationHandle> app_;  // from initialize on
};

}  // namespace vindora::facilities::notification
