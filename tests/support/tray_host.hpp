/*
 * Plays the tray host's side for StatusNotifierItem tests on the session bus. iterate_until pumps
 * the default main context, so the asynchronous replies and signals this class waits on get
 * delivered. A Host opens a connection of its own and can take the watcher's well-known name,
 * recording each item that registers. Through call(), it then reaches the first registered item's
 * service to read properties, lay out and click its menu, or call the item's methods, and listen()
 * collects the item's signals. own_watcher() must run, and an item must have registered, before
 * call() or any helper built on it.
 */
#pragma once
// A tray host of the test's own on the session bus: the watcher that items
// register with, and the calls a panel makes to show an item and its menu.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vindora::test {

using namespace std::chrono_literals;

// Runs the default main context until done() holds or the time is up.
inline bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The FALSE makes this iteration non-blocking, and the 1 ms sleep keeps the wait from
        // spinning a core while nothing is pending.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// A tray host of our own: owns the watcher name on a connection of its own
// and talks to the item the way a panel does.
class Host {
public:
    Host() {
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) {
            ADD_FAILURE() << "no session bus: " << error->message;
            g_error_free(error);
            return;
        }
        // A connection of its own, rather than the process's shared session connection, so the
        // watcher and the panel's calls come from a unique name separate from any other in the
        // process. On failure bus_ stays null.
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (!bus_) {
            ADD_FAILURE() << "cannot reach the session bus: " << error->message;
            g_error_free(error);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // Teardown runs in reverse order of setup. The name and object go first, then the signal
    // subscriptions. The node info, whose interface the registration used, is freed after that,
    // and the connection last because every earlier call needs it.
    ~Host() {
        if (owner_) g_bus_unown_name(owner_);
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        for (auto id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
        if (info_) g_dbus_node_info_unref(info_);
        if (bus_) g_object_unref(bus_);
    }

    // Becomes the watcher: records each item that registers.
    void own_watcher() {
        info_ = g_dbus_node_info_new_for_xml(R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
            <property name="ProtocolVersion" type="i" access="read"/>
            </interface></node>)xml",
                                             nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer data) {
                const char* service = nullptr;
                g_variant_get(params, "(&s)", &service);
                // The sender is the unique bus name of the registering connection, and the service
                // is the argument exactly as given. call() later sends to the service.
                static_cast<Host*>(data)->registered.push_back({sender, service});
                // A null value returns an empty reply, which completes the method call.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        // This Host is the user data for every method call, so it must outlive the registration;
        // the destructor unregisters it.
        object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        // No callbacks are given, so ownership arrives asynchronously as the main context runs,
        // and nothing reports whether the name was granted.
        owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    }

    // Calls the registered item; empty on a D-Bus error (kept in last_error).
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* params) {
        // Lives on this stack frame. The reply callback fills it in, and iterate_until below runs
        // the context until that happens.
        struct Pending {
            GVariant* reply = nullptr;
            bool done = false;
            std::string error;
        } pending;
        // registered.at(0) throws std::out_of_range if no item has registered yet. The floating
        // params GVariant is consumed by the call.
        g_dbus_connection_call(
            bus_, registered.at(0).service.c_str(), path, interface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE,
            3000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                // The reply belongs to the caller of call(). It is null when error is set.
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    p->error = error->message;
                    g_error_free(error);
                }
                p->done = true;
            },
            &pending);
        // A timeout only marks the test failed. The function still returns, with a null reply and
        // no error text.
        EXPECT_TRUE(iterate_until([&] { return pending.done; })) << method << " got no answer";
        last_error = pending.error;
        return pending.reply;
    }

    // Properties.Get answers "(v)"; the boxed value is unwrapped and returned with a reference the
    // caller must drop.
    GVariant* property(const char* name) {
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    std::string property_text(const char* name) {
        GVariant* value = property(name);
        // On failure the D-Bus error message appears in angle brackets, so a failed read shows up
        // readably in an assertion's output.
        if (!value) return "<" + last_error + ">";
        // Printed without type annotations, so a string property Active comes out as 'Active'.
        gchar* text = g_variant_print(value, FALSE);
        std::string out = text;
        g_free(text);
        g_variant_unref(value);
        return out;
    }

    // The menu as "id label enabled [toggle]" lines, in order.
    std::vector<std::string> menu() {
        // Parent id 0 is the root. Depth -1 asks for every level, and the empty string array asks
        // for no particular property names.
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        std::vector<std::string> out;
        if (!reply) return out;
        guint32 revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        // Child 2 of the root's (ia{sv}av) is its av of children, each a variant wrapping
        // (ia{sv}av).
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            // The grandchildren are skipped by passing nullptr, so only the root's direct items
            // are listed.
            g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
            std::string line = std::to_string(id);
            const char* text = nullptr;
            // An item with label "Quit", enabled TRUE and toggle-state 1 gives "5 Quit on
            // check=1"; a separator gives "6 separator". Each part appears only when the item
            // sends that property.
            if (g_variant_lookup(props, "type", "&s", &text)) line += std::string(" ") + text;
            if (g_variant_lookup(props, "label", "&s", &text)) line += std::string(" ") + text;
            gboolean enabled = TRUE;
            if (g_variant_lookup(props, "enabled", "b", &enabled)) line += enabled ? " on" : " off";
            gint32 state = 0;
            if (g_variant_lookup(props, "toggle-state", "i", &state)) line += " check=" + std::to_string(state);
            out.push_back(line);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }

    void click(int id) {
        // Event carries the item id, the "clicked" event name, an empty string as data and
        // timestamp 0. The reply is only dropped.
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
        if (reply) g_variant_unref(reply);
    }

    void item_method(const char* method) {
        // Passes the pair (5, 6) as the method's two integer arguments. Any error lands in
        // last_error.
        GVariant* reply = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 5, 6));
        if (reply) g_variant_unref(reply);
    }

    // Counts the signals the item sends on interface.
    void listen(const char* interface) {
        // With sender, path and member all null, this subscription sees every signal on this
        // interface that reaches this connection. The destructor removes it.
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus_, nullptr, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* params,
               gpointer data) {
                auto* host = static_cast<Host*>(data);
                host->signals.push_back(name);
                // A signal with no arguments is recorded as an empty string, so signals and
                // signal_params stay the same length.
                gchar* text = params ? g_variant_print(params, FALSE) : g_strdup("");
                host->signal_params.push_back(text);
                g_free(text);
            },
            this, nullptr));
    }

    struct Registration {
        std::string sender;
        std::string service;
    };
    // Kept in order of arrival; call() always addresses the first entry.
    std::vector<Registration> registered;
    std::vector<std::string> signals;
    std::vector<std::string> signal_params;  // each signal's arguments, printed
    std::string last_error;

private:
    // Stays null when construction failed; the methods use it as it is.
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
    std::vector<guint> subscriptions_;
};

}  // namespace vindora::test
