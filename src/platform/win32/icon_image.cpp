/*
 * Turns a base::RgbaImage into an HICON. It checks the size, copies the pixels into a 32-bit
 * top-down DIB section, swapping red and blue, and pairs that with an all-zero monochrome mask.
 * CreateIconIndirect then builds the icon, and both bitmaps are deleted afterwards on every path.
 */
#include "platform/win32/icon_image.hpp"

#include <cstring>
#include <vector>

#include "platform/win32/os_error.hpp"

namespace vindora::platform::win32 {

base::Result<HICON> icon_from_rgba(const base::RgbaImage& image) {
    // Past this the pixel count overflows the bitmap's signed sizes.
    constexpr std::uint32_t kLargest = 4096;
    if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest) {
        return base::make_error("the icon image has no usable size");
    }
    std::size_t pixels = std::size_t{image.width} * image.height;
    // Bytes past width × height × 4 are ignored; a 16 × 16 image needs at least 1024.
    if (image.rgba.size() < pixels * 4) return base::make_error("the icon image has fewer pixels than its size");

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top-down, as the image's rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    // The screen DC is needed only to create the DIB section, so it is released at once.
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                      nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) {
        // The error is read before DeleteObject can overwrite it.
        DWORD code = GetLastError();
        if (colour != nullptr) DeleteObject(colour);
        return base::make_error("the icon's bitmap could not be made: " + os_error_text(code));
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    // The masks put blue in the low byte, so in memory each pixel is B, G, R, A. Bytes 0 and 2
    // swap, and green and alpha stay.
    for (std::size_t i = 0; i < pixels; ++i) {
        out[i * 4 + 0] = image.rgba[i * 4 + 2];
        out[i * 4 + 1] = image.rgba[i * 4 + 1];
        out[i * 4 + 2] = image.rgba[i * 4 + 0];
        out[i * 4 + 3] = image.rgba[i * 4 + 3];
    }

    // The alpha channel decides; an all-clear mask keeps where it is ignored.
    std::size_t mask_row = ((std::size_t{image.width} + 15) / 16) * 2;
    // Monochrome bitmap rows are padded to 16 bits, so a width of 20 needs 4 bytes per row.
    std::vector<std::uint8_t> zeros(mask_row * image.height, 0);
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data());

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // The error is read right after CreateIconIndirect, before the DeleteObject calls.
    DWORD code = GetLastError();
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(colour);
    if (icon == nullptr) return base::make_error("the icon could not be made: " + os_error_text(code));
    return icon;
}

}  // namespace vindora::platform::win32
