/*
 * Builds the table key of a facility command; only a leading core: is dropped from the manifest
 * name.
 */
#include "shell/permission_manifest.hpp"

namespace vindora::shell {

std::string command_key(std::string_view manifest, std::string_view command) {
    if (manifest.starts_with("core:")) manifest.remove_prefix(5);
    std::string key = "plugin:";
    key.append(manifest).append("|").append(command);
    return key;
}

}  // namespace vindora::shell
