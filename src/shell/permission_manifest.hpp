#pragma once
// A facility's permission manifest: the permissions that allow or deny its
// commands, and its default set. A capability names a permission as
// "{manifest}:{permission}" and the default set as "{manifest}:default".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/authority.hpp"

namespace vindora::shell {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // commands
    std::vector<std::string> deny;
    std::optional<CommandScope> scope;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Identifiers of this manifest ("allow-enable") or qualified ones of any
    // manifest ("core:path:default").
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::string name;  // "notification", "core:window", "window-state"
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
};

// The table key of a facility command: "plugin:", the manifest name without
// a leading "core:", "|" and the command ("core:window" and "title" give
// "plugin:window|title").
std::string command_key(std::string_view manifest, std::string_view command);

}  // namespace vindora::shell
