#pragma once
// The backend of the platform the program was built for.

#include <memory>

#include "shell/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend();

}  // namespace vindora::shell
