/*
 * Tests asset_path. It turns an address into an asset path only for the asset scheme on host
 * localhost with no port. Query and fragment are dropped and percent escapes are decoded.
 */
#include "shell/webkitgtk/asset_scheme.hpp"

#include <gtest/gtest.h>

namespace vindora::shell::webkitgtk {
namespace {

TEST(AssetPath, OnlyTheAssetOriginMapsToAPath) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"vindora://localhost/setup.html", "/setup.html"},
        {"vindora://localhost/setup.html?next=1#top", "/setup.html"},
        {"vindora://localhost", "/"},
        {"VINDORA://LocalHost/a/b.js", "/a/b.js"},
        {"vindora://localhost/with%20space.txt", "/with space.txt"},
        {"vindora://localhost/a%2Fb", std::nullopt},  // an escaped slash is no path separator
        {"vindora://localhost/a%00b", std::nullopt},
        {"vindora://elsewhere/setup.html", std::nullopt},
        {"vindora://localhost:8080/setup.html", std::nullopt},
        {"http://localhost/setup.html", std::nullopt},
        {"not a uri", std::nullopt},
    };
    // Scheme and host are compared without regard to case; an escape that decodes to a slash or a
    // zero byte gives no path at all.
    for (const auto& c : cases) {
        EXPECT_EQ(asset_path(c.uri), c.path) << c.uri;
    }
}

}  // namespace
}  // namespace vindora::shell::webkitgtk
