#pragma once
// Starts update installers through the Windows shell.

#include "update/installer_launcher.hpp"

namespace vindora::shell::win32 {

class ShellExecuteInstallerLauncher final : public update::InstallerLauncher {
public:
    // ShellExecuteW with the verb "open", no owner window, no working folder and
    // SW_SHOW; a result above 32 means the installer runs.
    base::Result<void> start(const std::string& program, const std::string& parameters) override;

    // SYSTEMROOT read as UTF-16; nothing when unset or not valid text.
    std::optional<std::string> system_root() const override;
};

}  // namespace vindora::shell::win32
