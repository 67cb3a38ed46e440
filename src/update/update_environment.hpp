#pragma once
// What the update flow takes from its surroundings: the time-outs, the
// package bound, the re-check rhythm, the certificate authorities and the
// installer launcher.
// The program registers none and runs with the defaults; tests register
// their own before the setup step.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "facilities/updater/package_limits.hpp"
#include "platform/installer_launcher.hpp"
#include "shell/app.hpp"

namespace vindora::update {

struct UpdateEnvironment {
    static constexpr std::string_view state_name = "vindora_desktop_lib::UpdateEnvironment";

    std::chrono::milliseconds check_timeout = std::chrono::seconds(15);
    std::chrono::milliseconds probe_timeout = std::chrono::seconds(8);
    // Written into every found update; bounds the whole download.
    std::chrono::milliseconds download_timeout = std::chrono::seconds(600);
    // The largest package body the download keeps reading.
    std::uint64_t max_package_size = facilities::updater::kMaxPackageSize;
    // The promise of the unreachable-server notice: four hours.
    std::chrono::seconds recheck_interval = std::chrono::seconds(14400);
    // How the re-check thread waits; empty: it sleeps.
    std::function<void(std::chrono::seconds)> sleep;
    // Certificate authorities to trust instead of the system's (tests only).
    std::string test_ca_file;
    // Empty: this system's launcher.
    std::shared_ptr<platform::InstallerLauncher> launcher;
    // Where the installer folder is made; empty: the temporary folder.
    std::filesystem::path installer_parent;
};

// The registered environment, or the defaults.
const UpdateEnvironment& update_environment(const shell::ApplicationHandle& app);

}  // namespace vindora::update
