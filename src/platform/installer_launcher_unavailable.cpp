// Builds for systems without an installer to start (Linux): every hand-over
// fails with a clear text.
#include "platform/installer_launcher.hpp"

namespace vindora::platform {
namespace {

base::Error no_installers() { return base::make_error("installers can only be started on Windows"); }

class UnavailableInstallerLauncher final : public InstallerLauncher {
public:
    base::Result<void> available() const override { return no_installers(); }
    base::Result<void> start(const std::string&, const std::string&) override { return no_installers(); }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_installer_launcher() { return std::make_unique<UnavailableInstallerLauncher>(); }

}  // namespace vindora::platform
