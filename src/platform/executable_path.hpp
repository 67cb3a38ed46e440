#pragma once
// The path of the running executable.

#include <string>

#include "base/result.hpp"

namespace vindora::platform {

// The full path as UTF-8 text, in the system's own form ("C:\...\app.exe"
// on Windows). Fails with the system's error text when it cannot be found.
base::Result<std::string> executable_path();

}  // namespace vindora::platform
