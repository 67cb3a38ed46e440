#include "shell/authority.hpp"

#include "base/text.hpp"

namespace vindora::shell {

std::string not_allowed_error(std::string_view command) {
    return base::format("Command {} not allowed by ACL", command);
}

base::Result<Grant> LocalOwnCommandsAuthority::check(const CallOrigin& origin, std::string_view command) const {
    bool own = !command.starts_with("plugin:");
    if (own && origin.local) return Grant{};
    return base::make_error(not_allowed_error(command));
}

base::Result<void> LocalOwnCommandsAuthority::add_runtime_capability(const Capability& capability) {
    return base::make_error(base::format("capability {} cannot be added: no permission tables", capability.identifier));
}

}  // namespace vindora::shell
