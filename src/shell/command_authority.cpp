/*
 * Turns capabilities into per-command tables and answers the access check from them. resolve
 * expands each named permission through manifests and nested sets into leaf permissions, joins
 * their scopes per manifest into numbered scopes, and adds one entry per page pattern to the
 * allowed or denied table under each command's key. check lets the program's own commands from
 * local pages through when own permissions are off, otherwise refuses on any applying deny entry,
 * requires an applying allow entry and returns each distinct scope those entries name. One mutex
 * guards the tables and scope store.
 */
#include "shell/command_authority.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/unwrap.hpp"

namespace vindora::shell {
namespace {

// Sets may name sets; a chain this long is a cycle.
constexpr int kMaxSetDepth = 16;

struct Leaf {
    const PermissionManifest* manifest;
    const Permission* permission;
};

base::Result<void> expand(const std::vector<PermissionManifest>& manifests, std::string_view qualified,
                          std::vector<Leaf>& out, int depth);

// identifier within manifest: "allow-notify", or "default" for its set.
base::Result<void> expand_in(const std::vector<PermissionManifest>& manifests, const PermissionManifest& manifest,
                             std::string_view identifier, std::vector<Leaf>& out, int depth) {
    // Depth counts set hops from 0 at the named permission, so 17 levels pass and the next is
    // refused; a set that contains itself ends here with an error instead of recursing without
    // end.
    if (depth > kMaxSetDepth) {
        return base::make_error(base::format("permission sets of {} nest too deep", manifest.name));
    }
    if (identifier == "default") {
        if (!manifest.default_set) return base::make_error(base::format("{} has no default set", manifest.name));
        for (const auto& entry : manifest.default_set->permissions) {
            // A bare entry such as "allow-notify" stays in this manifest; an entry with ':' is
            // looked up again by its qualified name, possibly in another manifest.
            auto expanded = entry.find(':') == std::string::npos ? expand_in(manifests, manifest, entry, out, depth + 1)
                                                                 : expand(manifests, entry, out, depth + 1);
            if (!expanded) return expanded;
        }
        return base::success();
    }
    auto it = manifest.permissions.find(identifier);
    if (it == manifest.permissions.end()) {
        return base::make_error(base::format("permission {}:{} not found", manifest.name, identifier));
    }
    // The leaf points into the manifests vector, so it stays valid only while that vector is
    // unchanged.
    out.push_back({&manifest, &it->second});
    return base::success();
}

// "core:path:default" belongs to the manifest with the longest name that
// prefixes it ("core:path", not "core").
base::Result<void> expand(const std::vector<PermissionManifest>& manifests, std::string_view qualified,
                          std::vector<Leaf>& out, int depth) {
    const PermissionManifest* owner = nullptr;
    for (const auto& manifest : manifests) {
        const auto& name = manifest.name;
        // For "core:path:default" with manifests core and core:path, both match and core:path wins
        // by length; the size test requires at least one character after the ':'.
        if (qualified.size() > name.size() + 1 && qualified.starts_with(name) && qualified[name.size()] == ':' &&
            (!owner || name.size() > owner->name.size())) {
            owner = &manifest;
        }
    }
    if (!owner) return base::make_error(base::format("permission {} names no manifest", qualified));
    return expand_in(manifests, *owner, qualified.substr(owner->name.size() + 1), out, depth);
}

void append(std::vector<Json>& to, const std::vector<Json>& values) {
    to.insert(to.end(), values.begin(), values.end());
}

bool applies(const ResolvedCommand& entry, const CallOrigin& origin) {
    // An entry without a remote pattern stands for local pages; with one, only the call's url is
    // tested, whatever origin.local says.
    bool page = entry.remote ? entry.remote->matches(origin.url) : origin.local;
    if (!page) return false;
    auto matches = [](const std::vector<LabelPattern>& patterns, const std::string& label) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
    };
    // A match on either the window label or the web-view label is enough.
    return matches(entry.windows, origin.window_label) || matches(entry.webviews, origin.webview_label);
}

template <class T>
std::vector<T> parse_all(const std::vector<std::string>& texts) {
    std::vector<T> out;
    for (const auto& text : texts) out.push_back(base::unwrap(T::parse(text)));
    return out;
}

}  // namespace

CommandAuthority::CommandAuthority(std::vector<PermissionManifest> manifests, bool own_permissions)
    : manifests_(std::move(manifests)), own_permissions_(own_permissions) {}

base::Result<void> CommandAuthority::add_capability(const Capability& capability) {
    // The lock covers all of resolve, so a capability's entries and scopes become visible to check
    // together.
    std::lock_guard lock(mutex_);
    return resolve(capability);
}

base::Result<void> CommandAuthority::add_runtime_capability(const Capability& capability) {
    return add_capability(capability);
}

base::Result<void> CommandAuthority::resolve(const Capability& capability) {
    // A capability must name a window or web view and cover local pages or at least one remote
    // pattern, else nothing is added.
    if (capability.windows.empty() && capability.webviews.empty()) {
        return base::make_error(base::format("capability {} names no window and no web view", capability.identifier));
    }
    if (!capability.local && capability.remote_urls.empty()) {
        return base::make_error(base::format("capability {} covers no page", capability.identifier));
    }
    const auto windows = parse_all<LabelPattern>(capability.windows);
    const auto webviews = parse_all<LabelPattern>(capability.webviews);
    std::vector<std::optional<RemoteUrlPattern>> pages;
    // An empty optional marks the local-page entry, which applies tests against origin.local.
    if (capability.local) pages.emplace_back();
    for (auto& remote : parse_all<RemoteUrlPattern>(capability.remote_urls)) pages.emplace_back(std::move(remote));

    // Each named permission with the leaves it resolves to.
    std::vector<std::pair<const CapabilityPermission*, std::vector<Leaf>>> resolved;
    for (const auto& permission : capability.permissions) {
        std::vector<Leaf> leaves;
        base::unwrap(expand(manifests_, permission.identifier, leaves, 0));
        resolved.emplace_back(&permission, std::move(leaves));
    }

    // The scopes that reach a manifest through this capability join into one
    // scope for its commands: the permissions' own, then the capability's.
    std::vector<std::pair<const PermissionManifest*, CommandScope>> joined;
    auto scope_of = [&joined](const PermissionManifest* manifest) -> CommandScope& {
        for (auto& [owner, scope] : joined) {
            if (owner == manifest) return scope;
        }
        return joined.emplace_back(manifest, CommandScope{}).second;
    };
    for (const auto& [named, leaves] : resolved) {
        std::vector<const PermissionManifest*> reached;
        for (const auto& leaf : leaves) {
            if (leaf.permission->scope) {
                append(scope_of(leaf.manifest).allow, leaf.permission->scope->allow);
                append(scope_of(leaf.manifest).deny, leaf.permission->scope->deny);
            }
            // reached keeps each manifest once, so the capability permission's scope is added once
            // per manifest even when many leaves land there.
            if (std::find(reached.begin(), reached.end(), leaf.manifest) == reached.end()) reached.push_back(leaf.manifest);
        }
        if (!named->scope) continue;
        for (const auto* manifest : reached) {
            append(scope_of(manifest).allow, named->scope->allow);
            append(scope_of(manifest).deny, named->scope->deny);
        }
    }
    std::vector<std::pair<const PermissionManifest*, int>> scope_ids;
    // Ids continue after the highest stored one: with 1 and 2 stored this capability's first scope
    // gets 3; the first capability starts at 1.
    int next_id = scopes_.empty() ? 1 : scopes_.rbegin()->first + 1;
    for (auto& [manifest, scope] : joined) {
        // Only manifests that gained a scope here get an id; entries for other manifests carry no
        // scope.
        scope_ids.emplace_back(manifest, next_id);
        scopes_.emplace(next_id++, std::move(scope));
    }
    auto scope_id_of = [&scope_ids](const PermissionManifest* manifest) -> std::optional<int> {
        for (const auto& [owner, id] : scope_ids) {
            if (owner == manifest) return id;
        }
        return std::nullopt;
    };

    // One entry per granted way: the same command named twice has two.
    auto add = [&](CommandTable& table, const PermissionManifest& manifest, const std::string& command) {
        // Entries accumulate under the key across capabilities, one per page pattern: local pages
        // plus two remote patterns add three entries per command.
        auto& entries = table[command_key(manifest.name, command)];
        for (const auto& page : pages) entries.push_back({page, windows, webviews, scope_id_of(&manifest)});
    };
    for (const auto& [named, leaves] : resolved) {
        for (const auto& leaf : leaves) {
            for (const auto& command : leaf.permission->allow) add(allowed_, *leaf.manifest, command);
            for (const auto& command : leaf.permission->deny) add(denied_, *leaf.manifest, command);
        }
    }
    return base::success();
}

base::Result<Grant> CommandAuthority::check(const CallOrigin& origin, std::string_view command) const {
    std::lock_guard lock(mutex_);
    const bool own = !command.starts_with("plugin:");
    // This shortcut skips the tables, so no deny entry stops an own command from a local page
    // while own permissions are off.
    if (own && origin.local && !own_permissions_) return Grant{};

    auto applying = [&origin](const CommandTable& table, std::string_view key) {
        std::vector<const ResolvedCommand*> out;
        auto it = table.find(key);
        if (it == table.end()) return out;
        for (const auto& entry : it->second) {
            if (applies(entry, origin)) out.push_back(&entry);
        }
        return out;
    };
    // Deny wins: one applying deny entry refuses the call even when allow entries apply.
    if (!applying(denied_, command).empty()) return base::make_error(not_allowed_error(command));
    auto entries = applying(allowed_, command);
    if (entries.empty()) return base::make_error(not_allowed_error(command));

    Grant grant;
    std::vector<int> given;
    for (const auto* entry : entries) {
        // Entries without a scope id add nothing, and entries sharing an id add that scope once.
        if (!entry->scope_id || std::find(given.begin(), given.end(), *entry->scope_id) != given.end()) continue;
        given.push_back(*entry->scope_id);
        // The grant holds copies of the stored scopes, not references into the store.
        grant.scopes.push_back(scopes_.at(*entry->scope_id));
    }
    return grant;
}

CommandTable CommandAuthority::allowed_commands() const {
    std::lock_guard lock(mutex_);
    // Returned as a copy taken under the lock, so callers read a snapshot without holding the
    // mutex.
    return allowed_;
}

CommandTable CommandAuthority::denied_commands() const {
    std::lock_guard lock(mutex_);
    return denied_;
}

ScopeStore CommandAuthority::scopes() const {
    std::lock_guard lock(mutex_);
    return scopes_;
}

}  // namespace vindora::shell
