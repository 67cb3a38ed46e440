#pragma once
// An image as the window and the tray take it.

#include <cstdint>
#include <span>

namespace vindora::base {

// RGBA, 4 bytes a pixel, rows top to bottom. The pixels are a constant of the
// program; the image only refers to them.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace vindora::base
