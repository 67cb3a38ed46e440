#pragma once
// The program and parameters with which an installer is started.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindora::facilities::updater {

enum class InstallMode { basic_ui, quiet, passive };

struct InstallerCommand {
    std::string program;
    std::vector<std::string> words;

    // The words joined with single spaces, as the installer receives them.
    std::string parameters() const;
};

// Quotes one argument for an NSIS installer's command line: Windows quoting,
// where "/" also asks for quotes.
std::string quote_nsis_argument(std::string_view argument);

// Quotes one argument for the inside of a double-quoted MSI property value.
std::string quote_msi_argument(std::string_view argument);

// "{system_root}\System32\msiexec.exe", or "msiexec.exe" when it is not known.
std::string msiexec_program(const std::optional<std::string>& system_root);

struct InstallerOptions {
    InstallMode mode = InstallMode::passive;
    bool relaunch = true;
    std::vector<std::string> installer_args;  // passed on as they are
    std::vector<std::string> program_args;    // the running program's own, quoted for the installer
};

InstallerCommand nsis_command(const std::string& installer_path, const InstallerOptions& options);

InstallerCommand msi_command(const std::string& installer_path, const InstallerOptions& options,
                             const std::optional<std::string>& system_root);

}  // namespace vindora::facilities::updater
