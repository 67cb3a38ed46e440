// Remote pages in the command authority: entries whose remote-URL pattern
// covers the page's address.

#include "shell/command_authority.hpp"

#include <gtest/gtest.h>

namespace vindora::shell {
namespace {

PermissionManifest alerts() {
    PermissionManifest m;
    m.name = "alerts";
    m.permissions.emplace("allow-notify", Permission{"allow-notify", {"notify"}, {}, {}});
    return m;
}

// The page counts as local only when its URL begins with the embedded-asset origin; its window and
// web-view labels are the same.
CallOrigin page(std::string url, std::string window = "main") {
    bool local = url.starts_with("vindora://localhost/");
    return {window, window, std::move(url), local};
}

TEST(CommandAuthorityRemote, ARemoteEntryCoversThePagesItsPatternMatches) {
    CommandAuthority authority({alerts()}, false);
    Capability local_and_remote;
    local_and_remote.identifier = "server";
    local_and_remote.remote_urls = {"https://server.example:8443"};
    local_and_remote.windows = {"main"};
    local_and_remote.permissions = {"alerts:allow-notify"};
    ASSERT_TRUE(authority.add_runtime_capability(local_and_remote).ok());
    // A copy with local pages turned off. Together with the first capability's local and remote
    // entries, it gives the three entries checked below.
    Capability remote_only = local_and_remote;
    remote_only.local = false;
    remote_only.remote_urls = {"http://127.0.0.1:3000"};
    ASSERT_TRUE(authority.add_runtime_capability(remote_only).ok());

    auto entries = authority.allowed_commands().at("plugin:alerts|notify");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].remote);
    ASSERT_TRUE(entries[1].remote);
    EXPECT_EQ(entries[1].remote->text(), "https://server.example:8443");
    EXPECT_EQ(entries[2].remote->text(), "http://127.0.0.1:3000");

    // The host is compared without regard to case, while the scheme, the port, the window and the
    // whole host must match. The local page passes through the first capability's local entry, and
    // an unparsable URL matches nothing.
    struct Case {
        CallOrigin origin;
        bool allowed;
    } cases[] = {
        {page("https://server.example:8443/app/inbox?x=1#top"), true},
        {page("https://SERVER.example:8443/"), true},
        {page("https://server.example:8443/", "other"), false},
        {page("https://server.example/"), false},
        {page("http://server.example:8443/"), false},
        {page("https://evil.example:8443/"), false},
        {page("https://server.example.evil:8443/"), false},
        {page("vindora://localhost/setup.html"), true},
        {page("http://127.0.0.1:3000/notify.html"), true},
        {page("http://127.0.0.1:3001/notify.html"), false},
        {page("not a url"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authority.check(c.origin, "plugin:alerts|notify").ok(), c.allowed) << c.origin.url;
    }
}

TEST(RemoteUrlPattern, BuildsFromThePatternFormsAndRefusesOthers) {
    // Backslashes escape the brackets and colons of the IPv6 host. Matching compares addresses, so
    // a written-out zero group still matches, while a wildcard host or plain text is no pattern.
    auto pattern = RemoteUrlPattern::parse("http://\\[2001\\:db8\\:\\:5\\]:3000");
    ASSERT_TRUE(pattern.ok()) << pattern.message();
    EXPECT_TRUE(pattern->matches("http://[2001:db8:0::5]:3000/x"));
    EXPECT_FALSE(pattern->matches("http://[2001:db8::6]:3000/"));
    EXPECT_FALSE(RemoteUrlPattern::parse("https://*.example").ok());
    EXPECT_FALSE(RemoteUrlPattern::parse("no pattern").ok());
}

}  // namespace
}  // namespace vindora::shell
