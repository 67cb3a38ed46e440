// The command authority on small manifests of the test's own: resolution of
// capabilities into the tables and the scope store, and the access check.

#include "shell/command_authority.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/fatal.hpp"

namespace vindora::shell {
namespace {

using ::testing::ElementsAre;

// A permission that only allows the listed commands and carries no scope.
Permission allow(std::string id, std::vector<std::string> commands) { return {std::move(id), std::move(commands), {}, {}}; }
// The deny counterpart: the commands go into the second list, which the authority treats as
// denials.
Permission deny(std::string id, std::vector<std::string> commands) { return {std::move(id), {}, std::move(commands), {}}; }

// Permissions are keyed by identifier, and emplace does not replace, so a repeated identifier
// keeps its first definition. A given default set is named "default", so "<name>:default" refers
// to it.
PermissionManifest manifest(std::string name, std::vector<Permission> permissions,
                            std::optional<std::vector<std::string>> default_set = std::nullopt) {
    PermissionManifest m;
    m.name = std::move(name);
    for (auto& p : permissions) m.permissions.emplace(p.identifier, std::move(p));
    if (default_set) m.default_set = PermissionSet{"default", "", std::move(*default_set)};
    return m;
}

// Scope entries are JSON objects that hold a url pattern.
Json url(const char* pattern) { return Json{{"url", pattern}}; }

// "core" only names the sets of "core:tray" and "core:app"; "links" has a
// permission that carries a scope and allows nothing.
std::vector<PermissionManifest> manifests() {
    // The only permission with its own scope: it allows every https URL except one blocked host.
    Permission web{"allow-web", {}, {}, CommandScope{{url("https://*")}, {url("https://blocked.example")}}};
    // core:app sits at index 1, which the failure test relies on, and loop's default set names
    // itself, which makes the circle.
    return {
        manifest("core", {}, std::vector<std::string>{"core:tray:default", "core:app:default"}),
        manifest("core:app", {allow("allow-name", {"name"}), allow("allow-version", {"version"})},
                 std::vector<std::string>{"allow-name"}),
        manifest("core:tray", {allow("allow-new", {"new"}), deny("deny-new", {"new"})},
                 std::vector<std::string>{"allow-new"}),
        manifest("links", {allow("allow-open", {"open"}), allow("allow-reveal", {"reveal"}), web},
                 std::vector<std::string>{"allow-open", "allow-web"}),
        manifest("alerts", {allow("allow-notify", {"notify"}), allow("allow-show", {"show"})},
                 std::vector<std::string>{"allow-notify", "allow-show"}),
        manifest("loop", {}, std::vector<std::string>{"loop:default"}),
    };
}

// Grants the given permissions to window "main" under the identifier "test"; every other field
// keeps its default.
Capability local_main(std::vector<CapabilityPermission> permissions) {
    Capability c;
    c.identifier = "test";
    c.windows = {"main"};
    c.permissions = std::move(permissions);
    return c;
}

// A call from the local setup page, with window and web view sharing the label.
CallOrigin local_page(std::string window = "main") {
    return {window, window, "vindora://localhost/setup.html", true};
}

// Each key becomes "key xN", where N is its entry count, in the table's own order; the expected
// lists are sorted by key.
std::vector<std::string> keys(const CommandTable& table) {
    std::vector<std::string> out;
    for (const auto& [key, entries] : table) out.push_back(key + " x" + std::to_string(entries.size()));
    return out;
}

TEST(CommandAuthority, ResolvesSetsNestedSetsAndQualifiedNamesIntoOneEntryPerWay) {
    CommandAuthority authority(manifests(), false);
    // core:default expands to the tray and app default sets, which expand in turn. Keys drop the
    // "core:" prefix, so core:app becomes plugin:app.
    ASSERT_TRUE(authority.add_capability(local_main({"core:default", "alerts:default", "alerts:allow-notify",
                                                     "core:app:allow-version"}))
                    .ok());
    // notify is named twice: by the set and by itself.
    EXPECT_THAT(keys(authority.allowed_commands()),
                ElementsAre("plugin:alerts|notify x2", "plugin:alerts|show x1", "plugin:app|name x1",
                            "plugin:app|version x1", "plugin:tray|new x1"));
    EXPECT_TRUE(authority.denied_commands().empty());
    EXPECT_TRUE(authority.scopes().empty());
    // Every entry comes from the one local capability: no remote pattern, only the "main" window,
    // no web views and no scope.
    for (const auto& [key, entries] : authority.allowed_commands()) {
        for (const auto& entry : entries) {
            EXPECT_FALSE(entry.remote) << key;
            ASSERT_EQ(entry.windows.size(), 1u) << key;
            EXPECT_EQ(entry.windows[0].text(), "main") << key;
            EXPECT_TRUE(entry.webviews.empty()) << key;
            EXPECT_FALSE(entry.scope_id) << key;
        }
    }
}

TEST(CommandAuthority, ChecksOwnCommandsWithoutLookupAndFacilityCommandsByPageWindowAndWebView) {
    CommandAuthority authority(manifests(), false);
    ASSERT_TRUE(authority.add_capability(local_main({"alerts:allow-notify"})).ok());
    Capability by_webview = local_main({"core:app:allow-name"});
    by_webview.windows = {};
    by_webview.webviews = {"side*"};
    // This capability matches by web-view label only, so a web view named sidebar passes whatever
    // window it is in.
    ASSERT_TRUE(authority.add_capability(by_webview).ok());

    // Commands without the plugin: prefix pass for any local page without a table lookup, but
    // never for a remote page. Plugin commands need an entry for the window or web view, and the
    // key is the whole string, so a trailing "|x" does not match.
    struct Case {
        const char* name;
        CallOrigin origin;
        const char* command;
        bool allowed;
    } cases[] = {
        {"own command, local page", local_page(), "check_server", true},
        {"own command, local page of another window", local_page("other"), "save_server_url", true},
        {"own command, remote page", {"main", "main", "https://server.example/", false}, "check_server", false},
        {"granted command", local_page(), "plugin:alerts|notify", true},
        {"granted command, another window", local_page("main2"), "plugin:alerts|notify", false},
        {"granted command, remote page", {"main", "main", "https://server.example/", false}, "plugin:alerts|notify",
         false},
        {"not granted", local_page(), "plugin:alerts|show", false},
        {"no such command", local_page(), "plugin:alerts|nothing", false},
        {"a further bar is part of the key", local_page(), "plugin:alerts|notify|x", false},
        {"granted by web-view pattern", {"other", "sidebar", "vindora://localhost/x.html", true}, "plugin:app|name",
         true},
        {"web-view pattern, other web view", {"other", "main", "vindora://localhost/x.html", true}, "plugin:app|name",
         false},
    };
    for (const auto& c : cases) {
        auto verdict = authority.check(c.origin, c.command);
        EXPECT_EQ(verdict.ok(), c.allowed) << c.name;
        if (!verdict.ok()) {
            // Every refusal carries the same message, naming the command.
            EXPECT_EQ(verdict.message(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(CommandAuthority, OwnCommandsNeedEntriesWhenTheProgramDefinesPermissions) {
    // With true as the second argument, own commands are looked up in the tables like facility
    // commands, so an empty table refuses them.
    CommandAuthority authority(manifests(), true);
    auto verdict = authority.check(local_page(), "check_server");
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.message(), "Command check_server not allowed by ACL");
}

TEST(CommandAuthority, AnAuthorityWithoutDataPassesOnlyOwnCommandsFromLocalPages) {
    // Default construction gives no manifests and no capabilities.
    CommandAuthority authority;
    EXPECT_TRUE(authority.check(local_page("any"), "get_client_info").ok());
    EXPECT_FALSE(authority.check({"main", "main", "https://server.example/", false}, "get_client_info").ok());
    EXPECT_FALSE(authority.check(local_page(), "plugin:store|get").ok());
}

TEST(CommandAuthority, ADenyEntryRefusesWhereItsCapabilityApplies) {
    CommandAuthority authority(manifests(), false);
    ASSERT_TRUE(authority.add_capability(local_main({"core:tray:allow-new"})).ok());
    Capability other_window = local_main({"core:tray:deny-new"});
    other_window.windows = {"other"};
    ASSERT_TRUE(authority.add_capability(other_window).ok());
    // The deny entry belongs to window "other", so main is still allowed. Once a deny covers main,
    // it wins over the allow.
    EXPECT_TRUE(authority.check(local_page(), "plugin:tray|new").ok());
    ASSERT_TRUE(authority.add_capability(local_main({"core:tray:deny-new"})).ok());
    auto verdict = authority.check(local_page(), "plugin:tray|new");
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.message(), "Command plugin:tray|new not allowed by ACL");
}

TEST(CommandAuthority, ScopesThatReachAManifestJoinIntoOneScopeForItsCommands) {
    CommandAuthority authority(manifests(), false);
    // The permission's own scope, then the capability's scope of the permission.
    ASSERT_TRUE(authority
                    .add_capability(local_main({"links:default",
                                                {"links:allow-reveal", CommandScope{{url("file:*")}, {}}},
                                                "alerts:allow-notify"}))
                    .ok());
    // A second capability gets a scope of its own instead of joining the first one.
    ASSERT_TRUE(
        authority.add_capability(local_main({{"links:allow-open", CommandScope{{url("mailto:*")}, {}}}})).ok());

    auto scopes = authority.scopes();
    // Scope ids start at 1. Scope 1 joins the links permission's own allow and deny with the
    // file:* allow the capability added for reveal; scope 2 holds only the mailto:* allow.
    ASSERT_EQ(scopes.size(), 2u);
    EXPECT_THAT(scopes.at(1).allow, ElementsAre(url("https://*"), url("file:*")));
    EXPECT_THAT(scopes.at(1).deny, ElementsAre(url("https://blocked.example")));
    EXPECT_THAT(scopes.at(2).allow, ElementsAre(url("mailto:*")));
    EXPECT_TRUE(scopes.at(2).deny.empty());

    auto table = authority.allowed_commands();
    ASSERT_EQ(table.at("plugin:links|open").size(), 2u);
    // Both links commands from the first capability point to scope 1; notify has no scope because
    // nothing in alerts carries one.
    EXPECT_EQ(table.at("plugin:links|open")[0].scope_id, 1);
    EXPECT_EQ(table.at("plugin:links|open")[1].scope_id, 2);
    EXPECT_EQ(table.at("plugin:links|reveal")[0].scope_id, 1);
    EXPECT_FALSE(table.at("plugin:alerts|notify")[0].scope_id);

    // Each scope once per call, in the order of the entries.
    auto open = authority.check(local_page(), "plugin:links|open");
    ASSERT_TRUE(open.ok());
    ASSERT_EQ(open->scopes.size(), 2u);
    EXPECT_THAT(open->scopes[0].allow, ElementsAre(url("https://*"), url("file:*")));
    EXPECT_THAT(open->scopes[1].allow, ElementsAre(url("mailto:*")));
    auto notify = authority.check(local_page(), "plugin:alerts|notify");
    ASSERT_TRUE(notify.ok());
    // A command without scoped entries passes with an empty scope list.
    EXPECT_TRUE(notify->scopes.empty());
}

TEST(CommandAuthority, RefusesACapabilityThatCoversNothingAndKeepsItsTables) {
    CommandAuthority authority(manifests(), false);
    // Two ways to cover nothing: no window and no web view at all, or local pages turned off with
    // no remote URL.
    Capability no_window = local_main({"alerts:allow-show"});
    no_window.windows.clear();
    Capability no_page = local_main({"alerts:allow-show"});
    no_page.local = false;
    auto refused = authority.add_runtime_capability(no_window);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "capability test names no window and no web view");
    refused = authority.add_runtime_capability(no_page);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "capability test covers no page");
    // Neither refused capability left anything in the tables.
    EXPECT_TRUE(authority.allowed_commands().empty());
}

TEST(CommandAuthority, APermissionOrPatternThatDoesNotResolveStopsTheProgram) {
    // Each case holds something that does not resolve. The authority stops with base::Panic
    // carrying the unwrap message instead of returning an error.
    struct Case {
        const char* name;
        Capability capability;
    } cases[] = {
        {"unknown permission", local_main({"alerts:allow-notify", "alerts:allow-dance"})},
        {"unknown manifest", local_main({"dance:allow-step"})},
        {"set of a manifest without one", local_main({"core:app:default", "alerts:allow-notify"})},
        {"sets in a circle", local_main({"loop:default"})},
        {"empty window pattern", [] {
             auto c = local_main({"alerts:allow-notify"});
             c.windows = {""};
             return c;
         }()},
        {"remote URL that is no pattern", [] {
             auto c = local_main({"alerts:allow-notify"});
             c.remote_urls = {"https://*.example"};
             return c;
         }()},
    };
    // core:app has a default set; drop it for its case.
    auto data = manifests();
    // Without its default set, "core:app:default" names a set that does not exist.
    data[1].default_set.reset();
    for (const auto& c : cases) {
        CommandAuthority authority(data, false);
        try {
            (void)authority.add_runtime_capability(c.capability);
            ADD_FAILURE() << c.name << ": no stop";
        } catch (const base::Panic& panic) {
            EXPECT_STREQ(panic.what(), "called `Result::unwrap()` on an `Err` value") << c.name;
        }
        // A stopped addition leaves no entries or scopes behind, even when its first permission
        // resolved.
        EXPECT_TRUE(authority.allowed_commands().empty()) << c.name;
        EXPECT_TRUE(authority.scopes().empty()) << c.name;
    }
}

TEST(CommandAuthority, ChecksWhileCapabilitiesAreAddedFromAnotherThread) {
    CommandAuthority authority(manifests(), false);
    std::atomic<bool> done{false};
    // Adds 300 identical capabilities while three threads run checks. Each addition also makes one
    // new scope, because links:default includes the scoped allow-web.
    std::thread adder([&] {
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(authority.add_runtime_capability(local_main({"alerts:allow-notify", "links:default"})).ok());
        }
        done = true;
    });
    std::vector<std::thread> checkers;
    for (int t = 0; t < 3; ++t) {
        checkers.emplace_back([&] {
            while (!done) {
                auto verdict = authority.check(local_page(), "plugin:links|open");
                if (verdict.ok()) {
                    // A granted open must already carry its scope, so no check may see an entry
                    // whose scope is not yet stored.
                    EXPECT_FALSE(verdict->scopes.empty());
                }
                (void)authority.check(local_page(), "plugin:alerts|show");
            }
        });
    }
    adder.join();
    for (auto& t : checkers) t.join();
    // Identical capabilities are not merged: notify ends with 300 entries and there are 300
    // scopes.
    EXPECT_EQ(authority.allowed_commands().at("plugin:alerts|notify").size(), 300u);
    EXPECT_EQ(authority.scopes().size(), 300u);
}

TEST(LabelPattern, MatchesLabelsByWildcards) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},     {"main", "main2", false},  {"main", "Main", false}, {"main", "", false},
        {"*", "", true},            {"*", "anything", true},   {"ma*", "main", true},   {"ma*", "m", false},
        {"m?in", "main", true},     {"m?in", "min", false},    {"m?in", "mäin", true},  {"m?n", "mäin", false},
        {"*-*", "a-b", true},       {"*-*", "ab", false},      {"a\\*b", "a*b", true},  {"a\\*b", "axb", false},
        {"**x", "abx", true},       {"a*b*c", "aXbYc", true},  {"a*b*c", "aXcYb", false},
    };
    // * matches any run of characters, including an empty one, and ? matches exactly one
    // character, counting ä as one. A backslash makes the next character literal, and matching is
    // case-sensitive over the whole label.
    for (const auto& c : cases) {
        auto pattern = LabelPattern::parse(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " / " << c.label;
    }
    // An empty pattern and a lone trailing backslash are refused.
    EXPECT_FALSE(LabelPattern::parse("").ok());
    EXPECT_FALSE(LabelPattern::parse("main\\").ok());
}

TEST(CommandKey, DropsTheCorePrefixOnly) {
    // Only the "core:" prefix is removed; other manifest names are kept, and every key takes the
    // form plugin:<name>|<command>.
    EXPECT_EQ(command_key("core:window", "title"), "plugin:window|title");
    EXPECT_EQ(command_key("window-state", "filename"), "plugin:window-state|filename");
    EXPECT_EQ(command_key("notification", "is_permission_granted"), "plugin:notification|is_permission_granted");
}

}  // namespace
}  // namespace vindora::shell
