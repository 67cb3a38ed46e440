/*
 * Handles the notification facility's page commands. For notify, page_notification reads the
 * options object, where title, body and sound must each be a string, null or absent. The texts
 * then go to show_notification with the handle saved by initialize. The two permission commands
 * answer at once. initialize registers Notifications only when a display was given, so
 * show_notification otherwise uses the system's display.
 */
#include "facilities/notification/notification_facility.hpp"

#include "base/text.hpp"

namespace vindora::facilities::notification {
namespace {

// The page's options: only title, body and sound change what is shown.
struct PageNotification {
    std::optional<std::string> title;
    std::string body;
    std::optional<std::string> sound;
};

base::Result<PageNotification> page_notification(const shell::Invoke& call) {
    // Every refusal names the argument options and the command, with the reason added.
    auto refuse = [&call](std::string reason) {
        return base::make_error(shell::invalid_args_error("options", call.command, reason));
    };
    const shell::Json* options = nullptr;
    if (call.args.is_object()) {
        auto it = call.args.find("options");
        if (it != call.args.end()) options = &*it;
    }
    if (!options) return refuse(base::format("command {} missing required key options", call.command));
    if (!options->is_object()) return refuse("invalid type: expected a map of notification options");

    // Absent or null: not given.
    std::optional<std::string> texts[3];
    // Same order as texts: index 0 is the title, 1 the body, 2 the sound. For {"title": null,
    // "body": "Hi"} the title stays unset and the body is "Hi". A missing body becomes the empty
    // string.
    const char* fields[3] = {"title", "body", "sound"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto it = options->find(fields[i]);
        if (it == options->end() || it->is_null()) continue;
        if (!it->is_string()) return refuse(base::format("invalid type for {}: expected a string", fields[i]));
        texts[i] = it->get<std::string>();
    }
    PageNotification notification{std::move(texts[0]), texts[1].value_or(""), std::move(texts[2])};
    return notification;
}

}  // namespace

NotificationFacility::NotificationFacility(Display display) : display_(std::move(display)) {}

std::string_view NotificationFacility::name() const { return kNotificationFacilityName; }

base::Result<void> NotificationFacility::initialize(const shell::ApplicationHandle& app) {
    app_ = app;
    // Without a display nothing is registered, so show_notification falls back to the system's
    // own.
    if (display_) app.manage(Notifications{display_});
    return base::success();
}

bool NotificationFacility::on_command(std::string_view command, shell::Invoke& call) {
    if (command == "notify") {
        auto notification = page_notification(call);
        if (!notification) {
            call.responder.reject(notification.message());
            return true;
        }
        auto shown = show_notification(*app_, std::move(notification->title), std::move(notification->body),
                                       std::move(notification->sound));
        // Only a failed lookup of the executable path rejects here; the display's own outcome
        // never reaches the page.
        call.responder.respond(shown ? base::Result<shell::Json>(nullptr) : base::Result<shell::Json>(shown.error()));
        return true;
    }
    if (command == "request_permission") {
        call.responder.resolve("granted");
        return true;
    }
    if (command == "is_permission_granted") {
        call.responder.resolve(true);
        return true;
    }
    return false;
}

}  // namespace vindora::facilities::notification
