#pragma once
// The default window icon: the program's mark, 32 × 32 RGBA, drawn from
// icons/32x32.png at build time.

#include "shell/context.hpp"

namespace vindora::config {

inline constexpr std::uint32_t kWindowIconSize = 32;

// Refers to the compiled-in pixels without copying them.
shell::Icon default_window_icon();

}  // namespace vindora::config
