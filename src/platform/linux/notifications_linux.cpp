/*
 * Shows a desktop notification through the freedesktop notification service on the session D-Bus.
 * Each call connects to the session bus, asks the service for its capabilities, then sends one
 * Notify call carrying the app name, title and body, each first made valid UTF-8. The body is
 * escaped as markup only when the service says it reads markup in bodies. Each of the two calls
 * may wait up to the given timeout, and any bus or call error becomes the returned error's
 * message.
 */
#include "platform/notifications.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

namespace vindora::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// One deleter for the three GLib resources held here, picked by overload: bus connections,
// variants and GLib-allocated strings.
struct Unref {
    void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
    void operator()(GVariant* value) const { g_variant_unref(value); }
    void operator()(char* text) const { g_free(text); }
};

// Takes ownership of error and frees it; a null error gives the text "unknown error".
base::Error take_error(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return base::make_error(std::move(message));
}

// GVariant strings must be UTF-8.
std::unique_ptr<char, Unref> valid_utf8(const std::string& text) {
    // Invalid byte sequences are replaced rather than rejected, so any input yields a string the
    // variant accepts.
    return std::unique_ptr<char, Unref>(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
}

base::Result<std::unique_ptr<GVariant, Unref>> call(GDBusConnection* bus, const char* method, GVariant* parameters,
                                                      const char* reply_type, std::chrono::milliseconds timeout) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kService, kPath, kInterface, method, parameters, G_VARIANT_TYPE(reply_type),
                                    G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error);
    // A null reply means the call failed or its reply did not match reply_type; error then holds
    // why.
    if (!reply) return take_error(error);
    return std::unique_ptr<GVariant, Unref>(reply);
}

// A service that reads markup in the body would take "<" and "&" for markup.
bool reads_body_markup(GVariant* capabilities) {
    GVariantIter* iter = nullptr;
    g_variant_get(capabilities, "(as)", &iter);
    const char* capability = nullptr;
    bool markup = false;
    while (g_variant_iter_loop(iter, "&s", &capability)) {
        if (std::string_view(capability) == "body-markup") markup = true;
    }
    g_variant_iter_free(iter);
    return markup;
}

}  // namespace

base::Result<void> show_desktop_notification(const DesktopNotification& notification,
                                             std::chrono::milliseconds timeout) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, Unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) return take_error(error);

    auto capabilities = call(bus.get(), "GetCapabilities", nullptr, "(as)", timeout);
    if (!capabilities) return capabilities.error();
    auto app_name = valid_utf8(notification.app_name);
    auto title = valid_utf8(notification.title);
    auto body = valid_utf8(notification.body);
    // The escape runs on the repaired text, so the service shows "<" and "&" as written instead of
    // reading them as tags.
    if (reads_body_markup(capabilities->get())) body.reset(g_markup_escape_text(body.get(), -1));

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    // Replaces-id 0 asks for a new notification, with no icon and no actions; the expire time -1
    // leaves how long it shows to the service.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.get(), 0u, "", title.get(), body.get(), &actions,
                                         &hints, -1);
    auto shown = call(bus.get(), "Notify", parameters, "(u)", timeout);
    if (!shown) return shown.error();
    return base::success();
}

// Always 0 on this platform, which reports no notification system version.
int notification_system_version() { return 0; }

}  // namespace vindora::platform
