/*
 * Builds a platform DesktopNotification from the product name, the title or its fallback, the
 * body, a toast identity chosen by the executable path and a toast XML document. It then hands the
 * notification to a runtime task. The display function comes from a registered Notifications state
 * when that state holds one; otherwise the platform's show_desktop_notification is used.
 */
#include "facilities/notification/show_notification.hpp"

#include "facilities/notification/toast_document.hpp"
#include "facilities/notification/toast_identity.hpp"
#include "platform/executable_path.hpp"

namespace vindora::facilities::notification {

base::Result<void> show_notification(const shell::ApplicationHandle& app, std::optional<std::string> title,
                                     std::string body, std::optional<std::string> sound) {
    const auto& config = app.context().config;
    auto executable = platform::executable_path();
    if (!executable) return executable.error();

    platform::DesktopNotification notification;
    notification.app_name = config.product_name;
    notification.title = title.value_or(config.product_name);
    notification.body = std::move(body);
    notification.toast_identity = toast_identity(*executable, config.identifier);
    // Takes the title after the fallback, so a missing title shows the product name inside the
    // toast as well.
    notification.toast_document = toast_document({notification.title, notification.body, std::move(sound)},
                                                 platform::notification_system_version());

    const auto* registered = app.try_state<Notifications>();
    Display display = registered && registered->display
                          ? registered->display
                          : Display([](const platform::DesktopNotification& shown) {
                                return platform::show_desktop_notification(shown);
                            });
    // The task owns both values by move, and the display's result is dropped.
    app.spawn([display = std::move(display), notification = std::move(notification)] { (void)display(notification); });
    return base::success();
}

}  // namespace vindora::facilities::notification
