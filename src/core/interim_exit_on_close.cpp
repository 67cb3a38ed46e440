/*
 * Ends the whole program with code 0 when window main is asked to close; other windows and other
 * events pass through untouched.
 */
#include "core/interim_exit_on_close.hpp"

#include <variant>

namespace vindora::core {

void interim_exit_on_close_request(const shell::WebviewWindow& window, const shell::WindowEvent& event) {
    const auto* close = std::get_if<shell::window_event::CloseRequested>(&event);
    if (close == nullptr || window.label() != "main") return;
    close->refuse();
    window.app().exit(0);
}

}  // namespace vindora::core
