// The tray icon of Linux desktops: a StatusNotifierItem on the session bus.
#include "platform/tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "base/guarded.hpp"
#include "base/text.hpp"

namespace vindora::platform {

using base::guarded;

namespace {

// The tray icon as a status-notifier item on the session bus, with its menu
// exported in the layout protocol that tray hosts read. Without a host on the
// bus nothing shows and nothing complains.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Object path of the exported menu; the item's Menu property points hosts here, and every menu
// signal is emitted from it.
constexpr const char* kMenuPath = "/MenuBar";
// Well-known name and path of the watcher that hosts own; the tray calls
// RegisterStatusNotifierItem on it with its own bus name.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// Numbers the trays within one process so that each gets its own bus name; it is atomic so that
// concurrent constructors never draw the same number.
std::atomic<int> next_tray_number{1};

// Underscores mark mnemonics in menu labels; a literal one is doubled.
std::string menu_label(const std::string& text) {
    // Example: "Save_As" becomes "Save__As", so the host shows an underscore instead of treating
    // it as a mnemonic.
    std::string out;
    for (char c : text) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

// Decides whether a menu property is sent. A null or empty list of requested names asks for all of
// them; otherwise name must match one entry exactly. Example: names ["label"] lets label through
// and drops enabled.
bool wanted(const char* name, GVariant* names) {
    if (!names || g_variant_n_children(names) == 0) return true;
    GVariantIter iter;
    const char* each = nullptr;
    g_variant_iter_init(&iter, names);
    while (g_variant_iter_next(&iter, "&s", &each)) {
        if (g_strcmp0(each, name) == 0) return true;
    }
    return false;
}

// Serves one tray over D-Bus: the item object answers hosts' property reads and clicks, the menu
// object serves a layout built from spec_, and user actions reach sink_. GLib registrations hold
// its raw this pointer, so copying is deleted.
class StatusNotifierTray final : public NativeTray {
public:
    StatusNotifierTray(const TraySpec& spec, TraySink& sink) : spec_(spec), sink_(sink) {
        GError* error = nullptr;
        // A blocking connect. Every later step needs the connection, so a failure leaves bus_
        // null, and each method checks it before touching D-Bus.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            // No session bus: the tray lives in memory only.
            g_clear_error(&error);
            return;
        }
        item_info_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
        menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
        // Static tables shared by every tray; each registration passes this as user data, which
        // the static callbacks cast back.
        static const GDBusInterfaceVTable item_vtable{&StatusNotifierTray::on_item_call,
                                                      &StatusNotifierTray::on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable{&StatusNotifierTray::on_menu_call,
                                                      &StatusNotifierTray::on_menu_property, nullptr, {}};
        // Each XML holds exactly one interface, hence interfaces[0].
        item_object_ = g_dbus_connection_register_object(bus_, kItemPath, item_info_->interfaces[0], &item_vtable,
                                                         this, nullptr, nullptr);
        menu_object_ = g_dbus_connection_register_object(bus_, kMenuPath, menu_info_->interfaces[0], &menu_vtable,
                                                         this, nullptr, nullptr);
        // The name is unique per process and tray: pid 4242 and the second tray give
        // org.kde.StatusNotifierItem-4242-2. Watchers are told this name.
        name_ = base::format("org.kde.StatusNotifierItem-{}-{}", static_cast<long>(getpid()), next_tray_number++);
        // DO_NOT_QUEUE: if the name is taken, the request fails at once instead of waiting; with
        // no callbacks, that outcome is not observed.
        name_owner_ = g_bus_own_name_on_connection(bus_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                   nullptr, nullptr, nullptr);
        // Hosts come and go (a panel restarts): register whenever a watcher appears.
        watcher_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        &StatusNotifierTray::on_watcher_appeared, nullptr, this,
                                                        nullptr);
    }

    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    // Nothing was set up without a bus. The watch is dropped first, so on_watcher_appeared stops
    // receiving this; then the name, the objects, the parsed XML and finally the connection are
    // released.
    ~StatusNotifierTray() override {
        if (!bus_) return;
        g_bus_unwatch_name(watcher_watch_);
        g_bus_unown_name(name_owner_);
        g_dbus_connection_unregister_object(bus_, item_object_);
        g_dbus_connection_unregister_object(bus_, menu_object_);
        g_dbus_node_info_unref(item_info_);
        g_dbus_node_info_unref(menu_info_);
        g_object_unref(bus_);
    }

    base::Result<void> set_tooltip(const std::string& text) override {
        // An unchanged text sends no signals.
        if (text == spec_.tooltip) return base::success();
        spec_.tooltip = text;
        // Title and ToolTip both read spec_.tooltip, so hosts are told that both changed.
        emit_item("NewToolTip");
        emit_item("NewTitle");
        return base::success();
    }

    base::Result<void> update_item(const MenuEntry& entry) override {
        // Separators never match, even when their id equals entry.id.
        auto it = std::find_if(spec_.menu.begin(), spec_.menu.end(), [&](const MenuEntry& e) {
            return e.kind != MenuEntry::Kind::separator && e.id == entry.id;
        });
        // An empty id is refused even if some entry has one.
        if (entry.id.empty() || it == spec_.menu.end()) return base::make_error("no menu item " + entry.id);
        // Only text, enabled and checked change; the entry's kind and position stay, so its menu
        // id stays too.
        it->text = entry.text;
        it->enabled = entry.enabled;
        it->checked = entry.checked;
        ++revision_;
        if (bus_) {
            // Menu ids are positions plus one, with 0 being the root: the third entry is id 3.
            int id = static_cast<int>(it - spec_.menu.begin()) + 1;
            GVariantBuilder updated;
            g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
            // A nullptr list of names sends every property of the entry.
            g_variant_builder_add(&updated, "(i@a{sv})", id, properties(*it, nullptr));
            // The removed-properties array is passed as nullptr, which GVariant builds as an empty
            // array.
            g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                          g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
            // LayoutUpdated with parent 0 tells hosts to fetch again from the root at the new
            // revision.
            g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                          g_variant_new("(ui)", revision_, 0), nullptr);
        }
        return base::success();
    }

private:
    void emit_item(const char* signal) {
        if (!bus_) return;
        g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                      nullptr);
    }

    // Called when a watcher takes its name, including one already present when the watch starts,
    // so a restarted panel gets the item again. The call is asynchronous, and -1 picks GDBus's
    // default timeout.
    static void on_watcher_appeared(GDBusConnection* bus, const char* name, const char*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        g_dbus_connection_call(bus, name, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &StatusNotifierTray::on_registered, nullptr);
    }

    // Finishing the call releases it; the null error pointer discards any failure.
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer) {
        // A watcher that refuses leaves the icon unshown; there is nobody to tell.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (reply) g_variant_unref(reply);
    }

    GVariant* icon_pixmaps() const {
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        const auto& icon = spec_.icon;
        // Widened before multiplying; for example, 22 by 22 gives 484 pixels, which need 1936
        // bytes.
        std::size_t pixels = std::size_t{icon.width} * icon.height;
        // An empty icon, or rgba shorter than four bytes per pixel, yields an empty pixmap list
        // instead of a partial one.
        if (pixels > 0 && icon.rgba.size() >= pixels * 4) {
            // RGBA rows to ARGB32 in network byte order.
            std::vector<std::uint8_t> argb(pixels * 4);
            for (std::size_t i = 0; i < pixels; ++i) {
                // Alpha moves first: RGBA bytes 10,20,30,255 become 255,10,20,30.
                argb[i * 4 + 0] = icon.rgba[i * 4 + 3];
                argb[i * 4 + 1] = icon.rgba[i * 4 + 0];
                argb[i * 4 + 2] = icon.rgba[i * 4 + 1];
                argb[i * 4 + 3] = icon.rgba[i * 4 + 2];
            }
            // The bytes are copied into the variant, so argb may be freed when this block ends.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(icon.width),
                                  static_cast<gint32>(icon.height), bytes);
        }
        return g_variant_builder_end(&pixmaps);
    }

    // Returns a floating value for a known property and nullptr otherwise, which the caller turns
    // into an UnknownProperty error.
    GVariant* item_property(const char* name) const {
        std::string_view n = name;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(spec_.id.c_str());
        if (n == "Title") return g_variant_new_string(spec_.tooltip.c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        // No themed icon names are given; hosts use IconPixmap.
        if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName") return g_variant_new_string("");
        if (n == "IconPixmap") return icon_pixmaps();
        if (n == "ToolTip") {
            // Icon name, an empty icon list, the tooltip as title and an empty description.
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 spec_.tooltip.c_str(), "");
        }
        if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (n == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError** error, gpointer data) {
        // GDBus takes ownership of the returned value; a null value must come with error set.
        GVariant* value = guarded([&] { return static_cast<StatusNotifierTray*>(data)->item_property(name); });
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::string_view m = method;
        // Replies before notifying the sink, so the host is not kept waiting on it; every method,
        // Scroll included, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        guarded([&] {
            if (m == "Activate") {
                self->sink_.on_icon_event(tray_event::Click{MouseButton::left, ButtonState::up});
            } else if (m == "ContextMenu") {
                self->sink_.on_icon_event(tray_event::Click{MouseButton::right, ButtonState::up});
            } else if (m == "SecondaryActivate") {
                self->sink_.on_icon_event(tray_event::Click{MouseButton::middle, ButtonState::up});
            }
        });
    }

    // The properties of menu entry number id (1-based; 0 is the root).
    GVariant* properties(const MenuEntry& entry, GVariant* names) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        // Adds value when name is wanted; otherwise it sinks and drops the floating value so that
        // it is freed rather than kept.
        auto add = [&](const char* name, GVariant* value) {
            if (wanted(name, names)) {
                g_variant_builder_add(&props, "{sv}", name, value);
            } else {
                g_variant_unref(g_variant_ref_sink(value));
            }
        };
        // Separators carry only type and visible. Other kinds carry label and enabled, and check
        // items also carry toggle-type and toggle-state, which is 1 when checked and 0 when not.
        if (entry.kind == MenuEntry::Kind::separator) {
            add("type", g_variant_new_string("separator"));
        } else {
            add("label", g_variant_new_string(menu_label(entry.text).c_str()));
            add("enabled", g_variant_new_boolean(entry.enabled));
            if (entry.kind == MenuEntry::Kind::check) {
                add("toggle-type", g_variant_new_string("checkmark"));
                add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
            }
        }
        add("visible", g_variant_new_boolean(TRUE));
        return g_variant_builder_end(&props);
    }

    // The root has only children-display, set to submenu, which marks it as having a submenu.
    GVariant* root_properties(GVariant* names) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (wanted("children-display", names)) {
            g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
        }
        return g_variant_builder_end(&props);
    }

    // Maps a menu id to its entry. Ids run from 1 to size, so 0 (the root) and anything outside
    // that range give nullptr.
    const MenuEntry* entry(int id) const {
        if (id < 1 || id > static_cast<int>(spec_.menu.size())) return nullptr;
        return &spec_.menu[static_cast<std::size_t>(id - 1)];
    }

    // Builds the (id, properties, children) tree. Only the root has children: depth 0 returns it
    // alone, while -1 or any positive depth lists every entry. Precondition: id is 0 or an id that
    // entry() resolves.
    GVariant* layout(int id, int depth, GVariant* names) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0) {
            if (depth != 0) {
                for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
                    // Entries have no children of their own, so depth - 1 never limits anything
                    // below them.
                    g_variant_builder_add(&children, "v", layout(static_cast<int>(i) + 1, depth - 1, names));
                }
            }
            return g_variant_new("(i@a{sv}av)", 0, root_properties(names), &children);
        }
        return g_variant_new("(i@a{sv}av)", id, properties(*entry(id), names), &children);
    }

    // Serves the menu methods; each branch replies exactly once through invocation, with either a
    // value or an error.
    void menu_call(const std::string_view method, GVariant* params, GDBusMethodInvocation* invocation) {
        auto unknown = [&](int id) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", id);
        };
        if (method == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = -1;
            GVariant* names = nullptr;
            g_variant_get(params, "(ii@as)", &parent, &depth, &names);
            // Parent 0 is the root; any other id must name an entry.
            if (parent != 0 && !entry(parent)) {
                unknown(parent);
            } else {
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(u@(ia{sv}av))", revision_,
                                                                    layout(parent, depth, names)));
            }
            // names came out as a new reference through @as and is released on both paths.
            g_variant_unref(names);
        } else if (method == "GetGroupProperties") {
            GVariant* ids = nullptr;
            GVariant* names = nullptr;
            g_variant_get(params, "(@ai@as)", &ids, &names);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            gsize count = 0;
            // Reads the ids straight from the array's storage; count is its length.
            const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
            for (gsize i = 0; i < count; ++i) {
                // Unknown ids are skipped silently; the rest are answered in request order,
                // duplicates included.
                if (list[i] == 0) {
                    g_variant_builder_add(&out, "(i@a{sv})", 0, root_properties(names));
                } else if (const auto* e = entry(list[i])) {
                    g_variant_builder_add(&out, "(i@a{sv})", list[i], properties(*e, names));
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
            g_variant_unref(ids);
            g_variant_unref(names);
        } else if (method == "GetProperty") {
            gint32 id = 0;
            const char* name = nullptr;
            g_variant_get(params, "(i&s)", &id, &name);
            // Builds the whole property set, takes one value from it, then frees the floating set.
            // Example: toggle-state on a plain entry is absent, so the call fails.
            GVariant* props = id == 0 ? root_properties(nullptr) : entry(id) ? properties(*entry(id), nullptr) : nullptr;
            GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
            if (props) g_variant_unref(g_variant_ref_sink(props));
            if (!value) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no property %s of menu item %d", name, id);
            } else {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
                // lookup_value returned a reference of its own, which is dropped once the reply
                // holds the value.
                g_variant_unref(value);
            }
        } else if (method == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            // The variant data and the timestamp are skipped by passing nullptr.
            g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
            if (id != 0 && !entry(id)) {
                unknown(id);
                return;
            }
            // Id 0 is accepted and answered, but clicked() then does nothing for it.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            clicked(id, event);
        } else if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(params, "(a(isvu))", &events);
            // Event names are copied because &s pointers only live until the next iteration of
            // g_variant_iter_loop.
            std::vector<std::pair<int, std::string>> valid;
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const char* event = nullptr;
            while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                if (id == 0 || entry(id)) {
                    valid.emplace_back(id, event);
                } else {
                    g_variant_builder_add(&errors, "i", id);
                }
            }
            g_variant_iter_free(events);
            // The reply lists only the unknown ids; the valid events are dispatched after it, in
            // the order received.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            for (const auto& [each, name] : valid) clicked(each, name.c_str());
        } else if (method == "AboutToShow") {
            // No update is ever needed before showing, because the layout is always built from the
            // current spec_.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            // Neither an update list nor errors are returned, for any ids.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)",
                                                                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "no method %s", std::string(method).c_str());
        }
    }

    // Forwards only a clicked event on an enabled, non-separator entry; other event names, the
    // root and unknown ids are ignored.
    void clicked(int id, const char* event) {
        const MenuEntry* e = entry(id);
        if (!e || g_strcmp0(event, "clicked") != 0) return;
        if (e->kind == MenuEntry::Kind::separator || !e->enabled) return;
        std::string item = e->id;  // the sink may change the menu
        sink_.on_menu_item(item);
    }

    // Static bridge from GDBus to menu_call, with this recovered from the user data.
    static void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        guarded([&] { static_cast<StatusNotifierTray*>(data)->menu_call(method, params, invocation); });
    }

    // Fixed answers for the menu object: protocol version 3, left-to-right text, normal status and
    // no icon theme paths.
    static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError** error, gpointer) {
        std::string_view n = name;
        if (n == "Version") return g_variant_new_uint32(3);
        if (n == "TextDirection") return g_variant_new_string("ltr");
        if (n == "Status") return g_variant_new_string("normal");
        if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    // The tray's own copy of its spec; update_item and set_tooltip change it, and every reply is
    // built from it.
    TraySpec spec_;
    // Must outlive the tray; it is called from the D-Bus callbacks.
    TraySink& sink_;
    // Null when no session bus was found; then the other handles stay 0 and D-Bus work is skipped.
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* item_info_ = nullptr;
    GDBusNodeInfo* menu_info_ = nullptr;
    // Registration and name ids that the destructor hands back to GDBus.
    guint item_object_ = 0;
    guint menu_object_ = 0;
    guint name_owner_ = 0;
    guint watcher_watch_ = 0;
    // The bus name this tray owns and sends to watchers.
    std::string name_;
    // Starts at 1 and grows by one per update_item; it is sent with GetLayout replies and
    // LayoutUpdated.
    guint32 revision_ = 1;
};

class StatusNotifierTrayService final : public TrayService {
public:
    // Never fails: without a session bus the tray is made anyway and simply has no D-Bus presence.
    base::Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, TraySink& sink) override {
        return std::unique_ptr<NativeTray>(std::make_unique<StatusNotifierTray>(spec, sink));
    }
};

}  // namespace

// The Linux tray service; each tray it creates registers its own objects and bus name.
std::unique_ptr<TrayService> make_tray_service() { return std::make_unique<StatusNotifierTrayService>(); }

}  // namespace vindora::platform
