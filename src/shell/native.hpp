#pragma once
// The web-view engine the program was built with.

#include <memory>

#include "shell/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend();

}  // namespace vindora::shell
