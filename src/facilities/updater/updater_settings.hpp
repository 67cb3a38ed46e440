#pragma once
// The updater's settings from the application configuration: the trusted
// public key and the installer mode on Windows.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "facilities/updater/installer_command_line.hpp"

namespace vindora::facilities::updater {

struct UpdaterSettings {
    // Base64 of a minisign public-key file.
    std::string pubkey;
    InstallMode install_mode = InstallMode::passive;
};

// Reads the object `updater` of the facility settings (JSON text): a
// non-empty string `pubkey` and, when present, `windows.installMode`, one of
// "basicUi", "quiet" and "passive".
base::Result<UpdaterSettings> read_updater_settings(std::string_view facility_settings_json);

}  // namespace vindora::facilities::updater
