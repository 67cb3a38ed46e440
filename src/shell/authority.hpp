#pragma once
// The access check every page call passes before it reaches a handler.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace vindora::shell {

using Json = nlohmann::json;

// Where a page call comes from.
struct CallOrigin {
    std::string window_label;
    std::string webview_label;
    std::string url;
    bool local = false;  // the page lies on the embedded-asset origin
};

// A capability added while the program runs.
struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> remote_urls;  // remote-URL patterns
    bool local = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
};

// A command scope: the JSON values a facility checks a call's arguments
// against, those it allows and those it denies.
struct CommandScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// What the check answers for an allowed facility command: the scope ids of
// the entries that allow it and those scopes themselves (none when no entry
// carries one).
struct Grant {
    std::vector<int> scope_ids;
    std::vector<CommandScope> scopes;
};

class Authority {
public:
    virtual ~Authority() = default;
    // command is the whole command text ("save_server_url", "plugin:store|get").
    // An own command (no "plugin:" prefix) is answered with an empty grant
    // when it may go to the dispatcher. A refusal carries the page's error text.
    virtual base::Result<Grant> check(const CallOrigin& origin, std::string_view command) const = 0;
    virtual base::Result<void> add_runtime_capability(const Capability& capability) = 0;
};

// Until the permission tables exist: the program's own commands from local
// pages, nothing else.
class LocalOwnCommandsAuthority final : public Authority {
public:
    base::Result<Grant> check(const CallOrigin& origin, std::string_view command) const override;
    base::Result<void> add_runtime_capability(const Capability& capability) override;
};

std::string not_allowed_error(std::string_view command);

}  // namespace vindora::shell
