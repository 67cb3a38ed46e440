#pragma once
// The running copy's answer to a second start.

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vindora::core {

// Brings window main back (show_main_window); the second start's arguments
// and working folder are not read.
void handle_second_instance(const shell::ApplicationHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace vindora::core
