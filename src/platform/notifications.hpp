#pragma once
// Desktop notifications: the desktop's notification service on Linux (the
// freedesktop Notifications interface on the session bus), toast
// notifications on Windows.

#include <chrono>
#include <string>

#include "base/result.hpp"

namespace vindora::platform {

struct DesktopNotification {
    std::string app_name;  // for services that show who sent it
    std::string title;
    std::string body;
    // Windows: the toast document and the application identity it is shown
    // under; other systems show title and body.
    std::string toast_document;
    std::string toast_identity;
};

// The longest the Linux notification service may take to answer.
inline constexpr std::chrono::milliseconds kNotificationServiceTimeout{5000};

// Hands the notification to the system and waits for it to be taken: for a
// worker thread. Linux notifications are silent (sounds belong to the toast
// document). A missing or silent service is an error, never a wait beyond
// the timeout.
base::Result<void> show_desktop_notification(const DesktopNotification& notification,
                                             std::chrono::milliseconds timeout = kNotificationServiceTimeout);

// The system's major version, which picks the toast document's template on
// Windows; 0 where notifications have no templates.
int notification_system_version();

}  // namespace vindora::platform
