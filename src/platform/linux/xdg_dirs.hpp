#pragma once
// The user's folders as the XDG base directory rules name them.

#include <filesystem>

#include "base/result.hpp"

namespace vindora::platform::xdg {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
// Fails with "unknown path" when neither is known. Read anew on every call.
base::Result<std::filesystem::path> config_home();

}  // namespace vindora::platform::xdg
