#pragma once
// The entry that starts the program when the user logs in: a value in the
// current user's Run key on Windows, an XDG autostart desktop entry on Linux.

#include <string>

#include "base/result.hpp"

namespace vindora::platform {

// What the entry starts and under which names.
struct AutostartEntry {
    std::string name;        // the product name: the Run value's name, the desktop entry's Name
    std::string identifier;  // the application identifier: the desktop entry's file name
    std::string program;     // the full path of the program, started without arguments
};

// Yes when the entry is present and the user has not switched it off in the
// desktop's own settings. Errors are the system's texts.
base::Result<bool> autostart_is_enabled(const AutostartEntry& entry);
// Writes the entry; on Linux it also clears a switch-off.
base::Result<void> autostart_enable(const AutostartEntry& entry);
// Removes the entry; fails when there is none.
base::Result<void> autostart_disable(const AutostartEntry& entry);

}  // namespace vindora::platform
