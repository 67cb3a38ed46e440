/*
 * Checks the context that build_generated_context assembles from the setup asset table: the
 * config, the package version, the setup page bytes with their one CSP hash, the window icon, the
 * page scripts, and a command authority with sixteen manifests and 129 allowed keys.
 * context_thread_main is checked to build its context over the asset table it is given. The page
 * scripts must equal their source files, in a fixed order, and must carry none of the bridge
 * internals.
 */
#include "config/context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/page_scripts.hpp"
#include "shell/command_authority.hpp"
#include "test_files.hpp"

namespace vindora::config {
namespace {

using test::read_source;

TEST(GeneratedContext, AssemblesEveryPart) {
    shell::Context context = build_generated_context(setup_asset_table());
    EXPECT_EQ(context.config.product_name, "Vindora");
    EXPECT_EQ(context.package_info.version.minor, 8u);
    ASSERT_NE(context.assets, nullptr);
    EXPECT_EQ(context.assets->get("/setup.html"), read_source("web/setup.html"));
    EXPECT_EQ(context.assets->csp_hashes("/setup.html").size(), 1u);
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.page_scripts.size(), kPageScriptCount);
    // The command authority with the static grant resolved.
    auto* authority = dynamic_cast<shell::CommandAuthority*>(context.authority.get());
    ASSERT_NE(authority, nullptr);
    EXPECT_EQ(authority->manifests().size(), 16u);
    EXPECT_EQ(authority->allowed_commands().size(), 129u);
}

TEST(GeneratedContext, WorkerBodyGivesTheSameContext) {
    shell::Context context = context_thread_main(test::sample_assets());
    EXPECT_EQ(context.config.identifier, "app.vindora.desktop");
    EXPECT_TRUE(context.assets->get("/plain.html").has_value());
    // setup.html is absent from the sample table, which shows that the context uses the table
    // passed in.
    EXPECT_FALSE(context.assets->get("/setup.html").has_value());
}

TEST(PageScripts, SevenInOrderAllCallingThroughThePageApiAndTheAssetOriginOnlyInTheOpener) {
    std::vector<std::string> scripts = page_scripts();
    const char* files[] = {"shell/page_api",
                           "facilities/autostart/autostart",
                           "facilities/notification/notification",
                           "facilities/opener/opener",
                           "facilities/store/store",
                           "facilities/updater/updater",
                           "facilities/window_state/window_state"};
    // Asserted before the loop so that files[i] is never read past its seven entries.
    ASSERT_EQ(scripts.size(), 7u);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i], read_source(std::string("src/") + files[i] + ".js")) << files[i];
        // The page's world has no message handler and no bridge key: only the
        // engine's transport has them.
        EXPECT_EQ(scripts[i].find("messageHandlers"), std::string::npos) << files[i];
        EXPECT_EQ(scripts[i].find("__VINDORA_BRIDGE_KEY__"), std::string::npos) << files[i];
        // Index 3 is the opener script: the asset-origin placeholder must appear there and in no
        // other script.
        EXPECT_EQ(scripts[i].find("__VINDORA_ASSET_ORIGIN__") != std::string::npos, i == 3) << files[i];
    }
}

}  // namespace
}  // namespace vindora::config
