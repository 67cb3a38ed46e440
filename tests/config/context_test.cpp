#include "config/context.hpp"

#include <gtest/gtest.h>

#include <png.h>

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

std::vector<std::uint8_t> decode_png_rgba(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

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
    EXPECT_FALSE(context.assets->get("/setup.html").has_value());
}

TEST(WindowIcon, IsThe32x32PngAsRgbaWithoutCopying) {
    shell::Icon icon = *build_generated_context(setup_asset_table()).default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // The pixels live in the program, not in the context.
    EXPECT_EQ(icon.rgba.data(), build_generated_context(setup_asset_table()).default_window_icon->rgba.data());

    std::uint32_t width = 0, height = 0;
    auto png = decode_png_rgba(test::source_path("icons/32x32.png"), width, height);
    ASSERT_EQ(width, 32u);
    ASSERT_EQ(height, 32u);
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), png.begin(), png.end()));

    // Channel order: the corner is transparent, the yellow arm of the mark is
    // red and green without blue, the dark square is opaque.
    auto px = [&](std::size_t x, std::size_t y) { return &icon.rgba[(y * 32 + x) * 4]; };
    EXPECT_EQ(px(0, 0)[3], 0);
    const std::uint8_t* arm = px(20, 16);
    EXPECT_EQ(arm[0], 0xff);
    EXPECT_EQ(arm[1], 0xed);
    EXPECT_EQ(arm[2], 0x00);
    EXPECT_EQ(arm[3], 0xff);
    const std::uint8_t* square = px(16, 3);
    EXPECT_LT(square[0], 0x40);
    EXPECT_EQ(square[3], 0xff);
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
    ASSERT_EQ(scripts.size(), 7u);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i], read_source(std::string("src/") + files[i] + ".js")) << files[i];
        // The page's world has no message handler and no bridge key: only the
        // engine's transport has them.
        EXPECT_EQ(scripts[i].find("messageHandlers"), std::string::npos) << files[i];
        EXPECT_EQ(scripts[i].find("__VINDORA_BRIDGE_KEY__"), std::string::npos) << files[i];
        EXPECT_EQ(scripts[i].find("__VINDORA_ASSET_ORIGIN__") != std::string::npos, i == 3) << files[i];
    }
}

}  // namespace
}  // namespace vindora::config
