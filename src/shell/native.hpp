#pragma once
// The web-view engine the program was built with.

#include <memory>
#include <string_view>

#include "shell/backend.hpp"

namespace vindora::shell {

// identifier names the program's own data folder of the engine, where it
// keeps one (Windows: %LOCALAPPDATA%\<identifier>\).
std::unique_ptr<Backend> make_native_backend(std::string_view identifier);

}  // namespace vindora::shell
