#pragma once
// Showing a desktop notification: the program's own (the update flow's) and
// those that permitted pages send.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/notifications.hpp"
#include "shell/app.hpp"

namespace vindora::facilities::notification {

// Hands a notification to the system; runs on a runtime worker.
using Display = std::function<base::Result<void>(const platform::DesktopNotification&)>;

// Registered by the notification facility: how its notifications are shown.
struct Notifications {
    static constexpr std::string_view state_name = "vindora_shell::Notifications";
    Display display;
};

// Returns at once; the display follows on the runtime and its failure is
// dropped. A missing title becomes the product name. Fails only when the
// executable's path, which picks the toast identity, cannot be found.
base::Result<void> show_notification(const shell::ApplicationHandle& app, std::optional<std::string> title,
                                     std::string body, std::optional<std::string> sound = std::nullopt);

}  // namespace vindora::facilities::notification
