#pragma once
// An RGBA image as a Win32 icon: a 32-bit top-down colour bitmap in BGRA with
// its alpha kept, over an empty mask.

#include <windows.h>

#include "base/result.hpp"
#include "base/rgba_image.hpp"

namespace vindora::platform::win32 {

// The caller owns the answer (DestroyIcon). An empty image, or one with fewer
// bytes than its size needs, is refused.
base::Result<HICON> icon_from_rgba(const base::RgbaImage& image);

}  // namespace vindora::platform::win32
