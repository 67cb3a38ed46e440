#pragma once
// Starting an installer is a platform operation: the Windows shell does it there;
// other systems have no installer to start.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vindora::platform {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // Starts program with parameters (words joined with spaces) and returns at
    // once; a failure is the operating system's message with " (os error {code})".
    virtual base::Result<void> start(const std::string& program, const std::string& parameters) = 0;

    // Whether this system can start installers at all; asked before anything
    // is written or cleaned up, so that a system without installers keeps its
    // tray and files. A failure is the reason.
    virtual base::Result<void> available() const { return base::success(); }

    // The SYSTEMROOT environment variable, when it is set and readable as text.
    virtual std::optional<std::string> system_root() const {
        const char* value = std::getenv("SYSTEMROOT");
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }

    // Ends the process at once with exit code 0 once the installer runs; the
    // program's normal exit sequence must not run, the installer replaces it.
    [[noreturn]] virtual void end_process() {
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

// This system's launcher: ShellExecuteW on Windows; on other systems every
// start fails with "installers can only be started on Windows".
std::unique_ptr<InstallerLauncher> make_installer_launcher();

}  // namespace vindora::platform
