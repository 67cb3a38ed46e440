/*
 * Finds the user's configuration folder from the environment. It prefers XDG_CONFIG_HOME and falls
 * back to HOME plus .config, ignoring values that are unset, empty or relative.
 */
#include "platform/linux/xdg_dirs.hpp"

#include <cstdlib>

namespace vindora::platform::xdg {
namespace {

// The XDG base directory rules: only an absolute path counts.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path path(value);
    if (!path.is_absolute()) return {};
    return path;
}

}  // namespace

base::Result<std::filesystem::path> config_home() {
    auto config_home = absolute_env("XDG_CONFIG_HOME");
    // Example: XDG_CONFIG_HOME=config is relative and skipped, so HOME=/home/u yields
    // /home/u/.config.
    if (!config_home.empty()) return config_home;
    auto home = absolute_env("HOME");
    if (home.empty()) return base::make_error("unknown path");
    return home / ".config";
}

}  // namespace vindora::platform::xdg
