#pragma once
// The per-user data folder of the application and the durable replacement of
// a file in it: the services behind the settings and window-state files.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace vindora::platform {

// The folder named after the application identifier inside the user's
// data folder (roaming application data on Windows, the XDG configuration
// folder on Linux). Fails with "unknown path" when that folder cannot be
// determined. Creates nothing.
base::Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates folder and any missing parent folders; each folder it creates is
// the user's alone (mode 0700 on Linux; on Windows the user's data folder
// already is). Folders that exist are left as they are. Errors read
// "{system text} (os error {N})".
base::Result<void> create_private_folders(const std::filesystem::path& folder);

// Runs between writing the new file and putting it in place; an error ends
// the write there. For tests.
using BeforeReplace = std::function<base::Result<void>(const std::filesystem::path& written)>;

// Replaces target with a whole new file holding contents: the file is created
// beside target under a name of its own (created exclusively, so writers that
// run at the same time never share one), flushed to the disk, renamed over
// target, and the folder is synced. The new file has the mode of the file it
// replaces (Linux); a new target is the user's alone (0600). A reader sees the old or the new file,
// never a part of one; on Windows a reader must open it sharing deletion, and
// a replace that a reader holds up is tried again for about a second. On any
// failure the new file is removed and target is left as it was. Errors read
// "{system text} (os error {N})".
base::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                         const BeforeReplace& before_replace = {});

// Removes the new files that replacements of target left beside it when their
// process died before the rename (a crash, a kill, a power cut). A file that a
// running replacement still writes stays. Errors are dropped: what cannot be
// removed now is tried again at the next call.
void remove_replacement_leftovers(const std::filesystem::path& target);

}  // namespace vindora::platform
