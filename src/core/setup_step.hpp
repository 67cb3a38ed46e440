#pragma once
// The setup step: what the shell runs once its event loop is ready.

#include "base/result.hpp"
#include "shell/app.hpp"

namespace vindora::core {

base::Result<void> setup_app(const shell::ApplicationHandle& app);

}  // namespace vindora::core
