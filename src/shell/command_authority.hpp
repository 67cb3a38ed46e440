#pragma once
// The command authority: the facilities' permission manifests, the tables of
// allowed and denied commands resolved from capabilities, the scope store,
// and the access check over them. One lock guards all of it, held for the
// lookup of one call or for the addition of one capability.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/authority.hpp"
#include "shell/label_pattern.hpp"
#include "shell/permission_manifest.hpp"
#include "shell/remote_url_pattern.hpp"

namespace vindora::shell {

// One granted way to a command.
struct ResolvedCommand {
    std::optional<RemoteUrlPattern> remote;  // none: the program's own (local) pages
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<int> scope_id;
};

// By command key, in key order.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;
using ScopeStore = std::map<int, CommandScope>;

class CommandAuthority final : public Authority {
public:
    // Without manifests and capabilities: the program's own commands from
    // local pages, nothing else.
    CommandAuthority() = default;
    // own_permissions: whether the program defines command permissions of
    // its own; then its own commands need entries like facility commands.
    CommandAuthority(std::vector<PermissionManifest> manifests, bool own_permissions);

    // Resolves a capability into the tables, as add_runtime_capability does.
    // For the static grant while the context is built.
    base::Result<void> add_capability(const Capability& capability);

    base::Result<Grant> check(const CallOrigin& origin, std::string_view command) const override;
    // A permission that no manifest resolves, or a window, web-view or
    // remote-URL pattern that does not parse, is a programming error and
    // stops the program. A capability that names no window and no web view
    // is refused.
    base::Result<void> add_runtime_capability(const Capability& capability) override;

    // Copies, for the context's tests.
    const std::vector<PermissionManifest>& manifests() const { return manifests_; }
    CommandTable allowed_commands() const;
    CommandTable denied_commands() const;
    ScopeStore scopes() const;
    bool own_permissions() const { return own_permissions_; }

private:
    base::Result<void> resolve(const Capability& capability);

    const std::vector<PermissionManifest> manifests_{};
    const bool own_permissions_ = false;

    mutable std::mutex mutex_;  // guards what follows
    CommandTable allowed_;
    CommandTable denied_;
    ScopeStore scopes_;
};

}  // namespace vindora::shell
