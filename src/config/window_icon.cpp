/*
 * Checks the compiled-in window icon, which must be 32 × 32 with exactly 4096 RGBA bytes, and
 * stops the program otherwise.
 */
#include "config/window_icon.hpp"

#include "base/fatal.hpp"
#include "config/embedded.hpp"

namespace vindora::config {

namespace detail {
EmbeddedImage window_icon_image();
}

shell::Icon default_window_icon() {
    EmbeddedImage image = detail::window_icon_image();
    if (image.width != kWindowIconSize || image.height != kWindowIconSize ||
        image.rgba.size() != std::size_t{4} * image.width * image.height) {
        base::fatal("the window icon is not a 32 x 32 RGBA image");
    }
    return shell::Icon{image.rgba, image.width, image.height};
}

}  // namespace vindora::config
