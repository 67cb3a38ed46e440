#pragma once
// The process's command line.

#include <string>
#include <vector>

namespace vindora::platform {

// The command line as the system gave it, the program path first.
std::vector<std::string> process_args();

}  // namespace vindora::platform
