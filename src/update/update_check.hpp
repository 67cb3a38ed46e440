#pragma once
// The start of an update check: the one way a check begins (at start-up, after
// an address is saved, from the tray and every four hours).

#include <string>

#include "shell/app.hpp"

namespace vindora::update {

// Marks the tray's update entry busy, forgets a pending offer and hands the
// check to a task on the runtime; returns at once. Does nothing while an
// install runs.
void start_update_check(const shell::ApplicationHandle& app, std::string address, bool install_when_found);

}  // namespace vindora::update
