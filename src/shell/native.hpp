#pragma once
// The backend of the platform the program was built for.

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend();

// The process's command line as the system gave it, the program path first.
std::vector<std::string> process_args();

}  // namespace vindora::shell
