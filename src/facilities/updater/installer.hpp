#pragma once
// Turns a verified update package into an installer file and hands over to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "facilities/updater/installer_command_line.hpp"
#include "facilities/updater/package_limits.hpp"
#include "platform/installer_launcher.hpp"

namespace vindora::facilities::updater {

using platform::InstallerLauncher;

enum class PackageKind { zip, nsis, msi };

// The kind by the package's first bytes; nothing for a refused package.
std::optional<PackageKind> detect_package_kind(std::span<const std::uint8_t> package);

struct InstallRequest {
    std::string product_name;  // "Vindora"
    std::string version;       // the update's version text
    InstallerOptions options;
    // The shell's clean-up before exit; runs before the installer is started.
    std::function<void()> cleanup_before_exit;
    // Undoes the clean-up when the installer then does not start (or its start
    // throws), so that the program goes on as it was.
    std::function<void()> undo_cleanup;
    // Where the installer folder is made; empty: the system's temporary folder.
    std::filesystem::path temp_folder;
};

// Writes or extracts the installer into a new folder in the temporary folder,
// runs the clean-up and starts the installer through launcher. A launcher that
// is not available fails it before anything is written or cleaned up. When the start
// succeeds the process ends with exit code 0 (launcher.end_process()) and this
// does not return; every failure returns its error, a failed start after the
// clean-up has been undone.
base::Result<void> install_update(std::span<const std::uint8_t> package, const InstallRequest& request,
                                  InstallerLauncher& launcher);

// The steps of install_update, for the install and its tests.

// Creates "{product}-{version}-updater-" plus six random letters or digits in
// parent; never an existing folder.
base::Result<std::filesystem::path> create_installer_folder(const std::filesystem::path& parent,
                                                           const std::string& product_name,
                                                           const std::string& version);

// Extracts every entry of the ZIP archive into folder, refusing names that lead
// outside it with "Invalid file path". Stops with an archive error before the
// bytes written in all would pass max_unpacked, whatever sizes the archive
// claims.
base::Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                   std::uint64_t max_unpacked = kMaxPackageSize);

// The first regular file at folder's top level, in listing order, whose
// extension is exactly "exe" or "msi".
base::Result<std::filesystem::path> find_archive_installer(const std::filesystem::path& folder);

// The relative path inside the folder that an archive entry name stands for:
// "/" and "\\" separate steps, "." and empty steps are dropped; absolute names,
// ".." steps and a colon in any step (drives, alternate data streams) give
// nothing.
std::optional<std::filesystem::path> archive_entry_path(std::string_view name);

// A UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

}  // namespace vindora::facilities::updater
