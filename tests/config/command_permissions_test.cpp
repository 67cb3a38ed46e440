// The context's command permissions: the sixteen manifests, the static grant
// resolved into the table of allowed commands, the scope store, and what the
// access check gives each kind of page.

#include "config/command_permissions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/url/url.hpp"
#include "base/url/url_pattern.hpp"

namespace vindora::config {
namespace {

using shell::Json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// Turns a flat word list into command keys. A word ending in ':' switches the current facility
// with the colon dropped, and every other word becomes "plugin:<facility>|<word>"; for example
// "window-state:" then "filename" yields "plugin:window-state|filename". A word before the first
// facility word would get an empty facility.
std::vector<std::string> keys_of(const std::vector<std::string>& facilities_and_commands) {
    std::vector<std::string> keys;
    std::string facility;
    for (const auto& word : facilities_and_commands) {
        if (word.ends_with(':')) {
            facility = word.substr(0, word.size() - 1);
        } else {
            keys.push_back("plugin:" + facility + "|" + word);
        }
    }
    return keys;
}

// The allowed command keys, by facility.
const std::vector<std::string> kAllowedKeys = keys_of({
    "app:", "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
    "version", "shell_version",
    "autostart:", "disable", "enable", "is_enabled",
    "event:", "emit", "emit_to", "listen", "unlisten",
    "image:", "from_bytes", "from_path", "new", "rgba", "size",
    "menu:", "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text",
    "notification:", "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
    "opener:", "open_url",
    "path:", "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
    "resources:", "close",
    "store:", "clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
    "save", "set", "values",
    "tray:", "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
    "webview:", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
    "window-state:", "filename", "restore_state", "save_window_state",
    "window:", "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "scale_factor", "scene_identifier", "theme", "title",
});

// The three notification keys for which the table holds two entries instead of one; the table test
// checks each key's entry count against this set.
const std::set<std::string> kTwice = {"plugin:notification|is_permission_granted", "plugin:notification|notify",
                                      "plugin:notification|request_permission"};

// allow- of every command of the manifest whose key the table holds.
std::vector<std::string> allow_listed(const shell::PermissionManifest& manifest) {
    std::vector<std::string> out;
    for (const auto& [id, permission] : manifest.permissions) {
        // Deny- permissions are skipped, and so are allow- permissions without commands, such as
        // the opener's allow-default-urls.
        if (!id.starts_with("allow-") || permission.allow.empty()) continue;
        // Only the first allowed command decides; the shape test asserts that each allow-
        // permission names exactly one.
        auto key = shell::command_key(manifest.name, permission.allow[0]);
        // Searches the 129-key list linearly, and the result keeps the manifest's iteration order,
        // so callers compare it unordered.
        if (std::find(kAllowedKeys.begin(), kAllowedKeys.end(), key) != kAllowedKeys.end()) out.push_back(id);
    }
    return out;
}

// Walks the manifests and the expected rows side by side, so the rows must stay in the order
// permission_manifests returns them.
TEST(PermissionManifests, HaveTheNamesCountsAndDefaultSetsOfTheFacilities) {
    // name, permissions, commands; a default set given here is compared in
    // order, an empty one means the allow- permissions of the commands whose
    // keys the table lists (all of the facility's but for app, webview and
    // window).
    struct Expected {
        const char* name;
        // Count of permission identifiers, allow- and deny- alike.
        std::size_t permissions;
        // Count of distinct command names in the allow lists only; for example autostart has six
        // permissions but three commands.
        std::size_t commands;
        std::vector<std::string> default_set;
    } expected[] = {
        {"autostart", 6, 3, {"allow-enable", "allow-disable", "allow-is-enabled"}},
        {"core", 0, 0,
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
          "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
        {"core:app", 30, 15, {}},
        {"core:event", 8, 4, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image", 10, 5, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu", 44, 22, {}},
        {"core:path", 16, 8, {}},
        {"core:resources", 2, 1, {"allow-close"}},
        {"core:tray", 24, 12, {}},
        {"core:webview", 36, 18,
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
        {"core:window", 156, 78, {}},
        {"notification", 32, 16, {}},
        {"opener", 7, 3, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"store", 28, 14, {}},
        {"updater", 8, 4, {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
        {"window-state", 6, 3, {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
    };
    auto manifests = permission_manifests();
    // Asserted first so that expected[i], which has sixteen rows, is never read past its end.
    ASSERT_EQ(manifests.size(), 16u);
    std::size_t all = 0;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const auto& m = manifests[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(m.name, e.name);
        EXPECT_EQ(m.permissions.size(), e.permissions);
        all += m.permissions.size();
        std::set<std::string> commands;
        // Only allow lists are gathered here, since a deny- permission's command sits in its deny
        // list.
        for (const auto& [id, p] : m.permissions) commands.insert(p.allow.begin(), p.allow.end());
        EXPECT_EQ(commands.size(), e.commands);
        // Every manifest, core included, must carry a default set named "default" with an empty
        // description.
        ASSERT_TRUE(m.default_set);
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        // Core's row is the only one listing other default sets, and like any non-empty row it is
        // compared in order.
        if (e.default_set.empty()) {
            EXPECT_THAT(m.default_set->permissions, UnorderedElementsAreArray(allow_listed(m)));
        } else {
            EXPECT_THAT(m.default_set->permissions, ElementsAreArray(e.default_set));
        }
    }
    // The sum of the sixteen rows: 6+0+30+8+10+44+16+2+24+36+156+32+7+28+8+6 = 413.
    EXPECT_EQ(all, 413u);
}

// Checks each permission's shape: the map key equals its identifier, and each allow-X or deny-X
// names one command X in the matching list, carries no scope and has its counterpart.
TEST(PermissionManifests, FollowTheAllowDenyRuleExceptForTheOpenersDefaultAddresses) {
    for (const auto& m : permission_manifests()) {
        for (const auto& [id, p] : m.permissions) {
            SCOPED_TRACE(m.name + ":" + id);
            EXPECT_EQ(p.identifier, id);
            // The one exception: no commands at all, only a scope of four URL patterns in this
            // exact order and no denied patterns.
            if (m.name == "opener" && id == "allow-default-urls") {
                EXPECT_TRUE(p.allow.empty());
                EXPECT_TRUE(p.deny.empty());
                ASSERT_TRUE(p.scope);
                EXPECT_THAT(p.scope->allow, ElementsAre(Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                                        Json{{"url", "http://*"}}, Json{{"url", "https://*"}}));
                EXPECT_TRUE(p.scope->deny.empty());
                continue;
            }
            EXPECT_FALSE(p.scope);
            // An allow- permission's command is in allow and its deny list must be empty; for a
            // deny- permission it is the other way round.
            const auto& commands = id.starts_with("allow-") ? p.allow : p.deny;
            const auto& none = id.starts_with("allow-") ? p.deny : p.allow;
            ASSERT_TRUE(id.starts_with("allow-") || id.starts_with("deny-"));
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE(none.empty());
            std::string written = commands[0];
            // Example: the command "set_as_app_menu" becomes "set-as-app-menu", which must equal
            // the text after the first hyphen of "allow-set-as-app-menu".
            for (auto& c : written) c = c == '_' ? '-' : c;
            EXPECT_EQ(id.substr(id.find('-') + 1), written);
            // Its counterpart names the same command.
            std::string other = (id.starts_with("allow-") ? "deny-" : "allow-") + written;
            // Pairs must be complete, with deny-X for every allow-X and the reverse, apart from
            // the opener's scope-only permission skipped above.
            ASSERT_TRUE(m.permissions.count(other)) << other;
        }
    }
}

// Reads the authority with the static grant resolved: which keys it allows, how many entries each
// key has, what each entry is tied to, and the single scope.
TEST(CommandTable, HoldsTheStaticGrantsKeysWithOneEntryEachAndTheNotificationKeysTwice) {
    auto authority = command_authority();
    EXPECT_FALSE(authority->own_permissions());
    auto table = authority->allowed_commands();
    std::vector<std::string> keys;
    for (const auto& [key, entries] : table) keys.push_back(key);
    // 129 is the number of keys kAllowedKeys builds, for example 8 for app and 28 for window.
    EXPECT_EQ(keys.size(), 129u);
    EXPECT_THAT(keys, UnorderedElementsAreArray(kAllowedKeys));
    for (const auto& [key, entries] : table) {
        SCOPED_TRACE(key);
        // kTwice decides: two entries for each of its three notification keys and exactly one for
        // each of the other 126.
        EXPECT_EQ(entries.size(), kTwice.count(key) ? 2u : 1u);
        for (const auto& entry : entries) {
            EXPECT_FALSE(entry.remote);
            // Every entry names only the window "main" and no webview, which the access test
            // relies on when it refuses window "second".
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows[0].text(), "main");
            EXPECT_TRUE(entry.webviews.empty());
            // Only open_url points at scope 1; every other entry has no scope id.
            EXPECT_EQ(entry.scope_id, key == "plugin:opener|open_url" ? std::optional<int>(1) : std::nullopt);
        }
    }
    EXPECT_TRUE(authority->denied_commands().empty());
    auto scopes = authority->scopes();
    ASSERT_EQ(scopes.size(), 1u);
    // The stored scope lists https before http and has no mailto or tel, unlike the opener
    // manifest's allow-default-urls list checked earlier.
    EXPECT_THAT(scopes.at(1).allow, ElementsAre(Json{{"url", "https://*"}}, Json{{"url", "http://*"}}));
    EXPECT_TRUE(scopes.at(1).deny.empty());
}

// Three callers: the setup page in window "main", an https page in the same window, and the setup
// page in window "second".
TEST(AccessCheck, GivesTheSetupPageTheTableAndOtherPagesNoFacilityCommand) {
    auto authority = command_authority();
    const shell::CallOrigin setup{"main", "main", "vindora://localhost/setup.html", true};
    const shell::CallOrigin server{"main", "main", "https://server.example/app", false};
    const shell::CallOrigin other_window{"second", "second", "vindora://localhost/setup.html", true};
    // The program's own five commands are allowed to both setup-page callers, whatever the window,
    // and refused to the https page with the ACL message.
    const char* own[] = {"check_server", "save_server_url", "get_server_url", "open_server", "get_client_info"};
    for (const char* command : own) {
        EXPECT_TRUE(authority->check(setup, command).ok()) << command;
        EXPECT_TRUE(authority->check(other_window, command).ok()) << command;
        auto refused = authority->check(server, command);
        ASSERT_FALSE(refused.ok()) << command;
        EXPECT_EQ(refused.message(), std::string("Command ") + command + " not allowed by ACL");
    }
    // Facility keys need both the window "main" and the setup page, so the same key is refused to
    // the https page and to window "second".
    for (const auto& key : kAllowedKeys) {
        EXPECT_TRUE(authority->check(setup, key).ok()) << key;
        EXPECT_FALSE(authority->check(server, key).ok()) << key;
        EXPECT_FALSE(authority->check(other_window, key).ok()) << key;
    }
    // Nothing of the updater, nor what only the opener's default set would give.
    for (const char* key : {"plugin:updater|check", "plugin:updater|download_and_install",
                            "plugin:opener|reveal_item_in_dir", "plugin:window|set_title", "plugin:app|show"}) {
        // None of these is in kAllowedKeys, so even the setup page gets the ACL refusal;
        // reveal_item_in_dir is in the opener manifest's default set yet is not in the table.
        auto refused = authority->check(setup, key);
        ASSERT_FALSE(refused.ok()) << key;
        EXPECT_EQ(refused.message(), std::string("Command ") + key + " not allowed by ACL");
    }
}

// Checks that open_url's resolved scope, matched through the URL pattern parser, admits web
// addresses only.
TEST(AccessCheck, GivesOpenUrlTheScopeOfWebAddressesOnly) {
    auto authority = command_authority();
    auto open = authority->check({"main", "main", "vindora://localhost/setup.html", true}, "plugin:opener|open_url");
    ASSERT_TRUE(open.ok());
    // One scope, belonging to open_url's one entry.
    ASSERT_EQ(open->scopes.size(), 1u);
    // What the opener matches against: a mailto address falls outside.
    auto allowed_by_scope = [&](const char* address) {
        auto url = base::url::Url::parse(address);
        EXPECT_TRUE(url.ok()) << address;
        for (const auto& allowed : open->scopes[0].allow) {
            auto pattern = base::url::UrlPattern::parse(allowed.at("url").get<std::string>());
            EXPECT_TRUE(pattern.ok());
            if (pattern && url && pattern->matches(*url)) return true;
        }
        return false;
    };
    EXPECT_TRUE(allowed_by_scope("https://example.com/docs"));
    EXPECT_TRUE(allowed_by_scope("http://example.com:8080/"));
    EXPECT_FALSE(allowed_by_scope("mailto:someone@example.com"));
    EXPECT_FALSE(allowed_by_scope("tel:+49301234"));
}

}  // namespace
}  // namespace vindora::config
