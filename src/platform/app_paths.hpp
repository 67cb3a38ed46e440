#pragma once
// The per-user data folder of the application and the durable replacement of
// a file in it: the services behind the settings and window-state files.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace vindora::platform {

// The folder named after the application identifier inside the user's
// data folder (roaming application data on Windows, the XDG configuration
// folder on Linux). Fails with "unknown path" when that folder cannot be
// determined. Creates nothing.
base::Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates or truncates path, writes contents and waits until they are on the
// disk. Errors read "{system text} (os error {N})".
base::Result<void> write_file_synced(const std::filesystem::path& path, std::string_view contents);

// Puts from in place of to in one step, so a reader sees either the old or
// the new file. Errors read "{system text} (os error {N})".
base::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vindora::platform
