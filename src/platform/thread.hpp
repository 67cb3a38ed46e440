#pragma once
// Operating-system threads: one waited for, with a chosen stack size and
// name, and detached ones.

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace vindora::platform {

// Runs body on a new thread and waits for it to end. Fails, with the system's
// error text, only when the thread cannot be started.
base::Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

// Runs body on a new detached thread with the system's default stack size and
// no name, and returns at once. Fails, with the system's error text, only when
// the thread cannot be started.
base::Result<void> start_detached_thread(std::function<void()> body);

}  // namespace vindora::platform
