// The window icon against the PNG as libpng reads it (Linux: Debian has no
// mingw build of libpng).
#include "config/context.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "test_files.hpp"

namespace vindora::config {
namespace {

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

}  // namespace
}  // namespace vindora::config
