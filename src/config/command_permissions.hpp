#pragma once
// The command permissions of the application context: the facilities'
// permission manifests, the static grant of window main and the command
// authority resolved from them.

#include <memory>
#include <vector>

#include "shell/authority.hpp"
#include "shell/command_authority.hpp"
#include "shell/permission_manifest.hpp"

namespace vindora::config {

// The sixteen manifests in name order. For every command of its facility a
// manifest has "allow-{command}" and "deny-{command}" (underscores written as
// hyphens), each naming that command alone; the opener's manifest also has
// allow-default-urls, which names no command and carries the address scope.
std::vector<shell::PermissionManifest> permission_manifests();

// Window main, local pages only.
shell::Capability static_grant();

// The manifests with the static grant resolved into the tables; the program
// defines no command permissions of its own.
std::shared_ptr<shell::CommandAuthority> command_authority();

}  // namespace vindora::config
