#pragma once
// The tray icon of Linux desktops.

#include <memory>

#include "shell/backend.hpp"

namespace vindora::shell::gtk {

std::unique_ptr<NativeTray> make_tray(const TraySpec& spec, TraySink& sink);

}  // namespace vindora::shell::gtk
