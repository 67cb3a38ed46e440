#pragma once
// The access check every page call passes before it reaches a handler.

#include <memory>
#include <optional>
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

// The JSON values a facility allows and denies for a command, for example the
// addresses the browser opener may open.
struct CommandScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// A permission that a capability names: "{manifest}:{permission}" or
// "{manifest}:default" for the manifest's default set, with a scope of the
// capability's own for it.
struct CapabilityPermission {
    CapabilityPermission(const char* identifier_) : identifier(identifier_) {}
    CapabilityPermission(std::string identifier_) : identifier(std::move(identifier_)) {}
    CapabilityPermission(std::string identifier_, CommandScope scope_)
        : identifier(std::move(identifier_)), scope(std::move(scope_)) {}

    std::string identifier;
    std::optional<CommandScope> scope;
};

// Which pages may use which permissions: the static grant, or a capability
// added while the program runs.
struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> remote_urls;  // remote-URL patterns
    bool local = true;
    std::vector<std::string> windows;   // window-label patterns
    std::vector<std::string> webviews;  // web-view-label patterns
    std::vector<CapabilityPermission> permissions;
};

// What the check answers for an allowed facility command: the scopes of the
// entries that allow it (none when no entry carries one).
struct Grant {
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

std::string not_allowed_error(std::string_view command);
// For a facility command that passes the check but that no facility of this
// program takes.
std::string not_available_error(std::string_view command);

}  // namespace vindora::shell
