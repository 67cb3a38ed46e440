#pragma once
// The shell facilities the program registers, in their fixed order.

#include <memory>
#include <vector>

#include "shell/facility.hpp"

namespace vindora::lib {

// Single instance, settings store, notifications, window state, autostart,
// browser opener, updater.
std::vector<std::unique_ptr<shell::Facility>> make_facilities();

}  // namespace vindora::lib
