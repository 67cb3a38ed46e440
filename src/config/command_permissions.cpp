/*
 * Builds the permission model for the shell's command authority. expand turns each facility in a
 * fixed table into a manifest with an allow- and a deny- permission per command, and a default set
 * made of the listed defaults' allow- names. permission_manifests adds a core manifest whose
 * default set only refers to the core facilities' sets, gives the opener manifest a scope-only
 * permission and sorts the list by name. static_grant names what window main may use, and
 * command_authority resolves that grant against the manifests.
 */
#include "config/command_permissions.hpp"

#include <algorithm>
#include <string_view>

#include "base/unwrap.hpp"

namespace vindora::config {
namespace {

using shell::CommandScope;
using shell::Json;
using shell::Permission;
using shell::PermissionManifest;
using shell::PermissionSet;
using Names = std::vector<std::string_view>;

// A facility's commands: those whose allow- permission is in its default set
// (in the set's order), then the others.
struct Commands {
    // The manifest name. Joined with ":" to a set or permission name, it forms full references
    // such as "core:path:default" below or "opener:allow-open-url" in static_grant.
    std::string_view manifest;
    Names in_default_set;
    Names others;
};

// Fifteen facilities; the core manifest added in permission_manifests makes sixteen. Their order
// here does not matter, because the result is sorted. A command may recur across facilities, as
// set_icon does in core:menu, core:tray and core:window, because each manifest keeps its own
// permissions.
const Commands kFacilities[] = {
    {"autostart", {"enable", "disable", "is_enabled"}, {}},
    {"core:app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "supports_multiple_windows",
      "register_listener", "remove_listener"},
     {"show", "hide", "set_theme", "set_dock_visibility", "default_window_icon", "data_store_ids",
      "remove_data_store"}},
    {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {}},
    {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
    {"core:menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
     {}},
    {"core:path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, {}},
    {"core:resources", {"close"}, {}},
    {"core:tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
     {}},
    {"core:webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
     {"create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
      "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
      "set_webview_background_color", "set_webview_auto_resize", "reparent", "clear_all_browsing_data", "print"}},
    {"core:window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
      "activity_name", "scene_identifier", "internal_toggle_maximize"},
     {"create", "center", "request_user_attention", "set_resizable", "set_maximizable", "set_minimizable",
      "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize", "show", "hide", "close",
      "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top", "set_always_on_bottom",
      "set_visible_on_all_workspaces", "set_content_protected", "set_size", "set_min_size", "set_max_size",
      "set_size_constraints", "set_position", "set_fullscreen", "set_simple_fullscreen", "set_focus",
      "set_focusable", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
      "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging",
      "set_progress_bar", "set_badge_count", "set_badge_label", "set_overlay_icon", "set_icon",
      "set_title_bar_style", "set_theme", "set_background_color", "set_enabled", "toggle_maximize"}},
    {"notification",
     {"notify", "request_permission", "is_permission_granted", "register_action_types", "register_listener",
      "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
      "list_channels", "delete_channel", "create_channel", "permission_state"},
     {}},
    {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
    {"store",
     {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
      "reload", "save"},
     {}},
    {"updater", {"check", "download", "install", "download_and_install"}, {}},
    {"window-state", {"filename", "restore_state", "save_window_state"}, {}},
};

// The core facilities' default sets together.
const Names kCoreDefaultSet = {"core:path:default",      "core:event:default", "core:window:default",
                               "core:webview:default",   "core:app:default",   "core:image:default",
                               "core:resources:default", "core:menu:default",  "core:tray:default"};

// Permission names use hyphens where command names use underscores. For example, "is_enabled"
// yields autostart's "allow-is-enabled", while the permission itself still names the command
// "is_enabled".
std::string hyphenated(std::string_view command) {
    std::string out(command);
    for (auto& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

Json url(std::string_view pattern) { return Json{{"url", pattern}}; }

PermissionManifest expand(const Commands& facility) {
    PermissionManifest manifest;
    manifest.name = facility.manifest;
    manifest.default_set = PermissionSet{"default", "", {}};
    // The allow- permission names the command in its first list and the deny- permission in its
    // second; neither carries a scope. For example, core:event gets eight permissions, and its
    // default set is allow-listen, allow-unlisten, allow-emit and allow-emit-to.
    auto add = [&manifest](std::string_view command) {
        std::string name = hyphenated(command);
        manifest.permissions.emplace("allow-" + name, Permission{"allow-" + name, {std::string(command)}, {}, {}});
        manifest.permissions.emplace("deny-" + name, Permission{"deny-" + name, {}, {std::string(command)}, {}});
    };
    for (auto command : facility.in_default_set) {
        add(command);
        // Default-set entries are relative to their manifest and carry no facility prefix.
        manifest.default_set->permissions.push_back("allow-" + hyphenated(command));
    }
    for (auto command : facility.others) add(command);
    return manifest;
}

}  // namespace

std::vector<PermissionManifest> permission_manifests() {
    std::vector<PermissionManifest> manifests;
    PermissionManifest core;
    core.name = "core";
    // The core manifest has no permissions of its own. Its default set lists the nine core
    // facilities' default sets by their prefixed names, which is what the grant's "core:default"
    // refers to.
    core.default_set = PermissionSet{"default", "", {kCoreDefaultSet.begin(), kCoreDefaultSet.end()}};
    manifests.push_back(std::move(core));
    for (const auto& facility : kFacilities) manifests.push_back(expand(facility));

    // The addresses the browser opener may open when its default set is granted.
    auto& opener = *std::find_if(manifests.begin(), manifests.end(),
                                 [](const PermissionManifest& m) { return m.name == "opener"; });
    // This permission names no command and only adds the address scope. Appending it to the
    // default set bundles it with allow-open-url and allow-reveal-item-in-dir.
    opener.permissions.emplace(
        "allow-default-urls",
        Permission{"allow-default-urls", {}, {}, CommandScope{{url("mailto:*"), url("tel:*"), url("http://*"),
                                                                url("https://*")},
                                                               {}}});
    opener.default_set->permissions.push_back("allow-default-urls");

    // Comparing plain strings puts "autostart" first and "window-state" last, and "core" sorts
    // before "core:app" because a prefix compares lower.
    std::sort(manifests.begin(), manifests.end(),
              [](const PermissionManifest& a, const PermissionManifest& b) { return a.name < b.name; });
    return manifests;
}

shell::Capability static_grant() {
    shell::Capability grant;
    grant.identifier = "main-window";
    grant.local = true;
    grant.windows = {"main"};
    // Core, autostart, store and window-state get their default sets. Opener gets only
    // allow-open-url, with its own http and https scope, so opener:default and its mailto and tel
    // addresses are not part of this grant.
    grant.permissions = {
        "core:default",
        "autostart:default",
        "notification:default",
        "notification:allow-notify",
        "notification:allow-is-permission-granted",
        "notification:allow-request-permission",
        "store:default",
        "window-state:default",
        {"opener:allow-open-url", CommandScope{{url("https://*"), url("http://*")}, {}}},
    };
    return grant;
}

std::shared_ptr<shell::CommandAuthority> command_authority() {
    // The authority holds the manifests before add_capability runs, so references in the grant
    // such as "notification:allow-notify" resolve against them.
    auto authority = std::make_shared<shell::CommandAuthority>(permission_manifests(), false);
    base::unwrap(authority->add_capability(static_grant()));
    return authority;
}

}  // namespace vindora::config
