#include "core/notification_grant.hpp"

#include <algorithm>
#include <cstdio>

#include "base/text.hpp"
#include "core/server_address.hpp"
#include "shell/remote_url_pattern.hpp"

namespace vindora::core {
namespace {

bool keeps_as_is(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void write_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

shell::Capability server_notifications(const std::string& origin) {
    shell::Capability capability;
    capability.identifier = "server-notifications";
    capability.remote_urls = {origin};
    capability.local = true;
    capability.windows = {"main"};
    capability.permissions = {"notification:allow-notify", "notification:allow-is-permission-granted",
                              "notification:allow-request-permission"};
    return capability;
}

}  // namespace

std::string notification_origin(const base::url::Url& address) {
    std::string origin(address.scheme());
    origin += "://";
    for (char c : address.hostname()) {
        if (!keeps_as_is(c)) origin.push_back('\\');
        origin.push_back(c);
    }
    if (auto port = address.port()) origin += ":" + std::to_string(*port);
    return origin;
}

base::PoisonMutex<std::vector<std::string>>& granted_notification_origins() {
    static base::PoisonMutex<std::vector<std::string>> origins;
    return origins;
}

void grant_server_notifications(const shell::ApplicationHandle& app, std::string_view address) {
    auto parsed = parse_server_address(address);
    if (!parsed || !parsed->has_host() || parsed->hostname().empty()) {
        write_line(std::string(kGrantPatternFailedLine));
        return;
    }
    // Only a pattern that the shell accepts and that covers the address
    // itself goes to the shell, which stops the program on a bad one.
    const std::string origin = notification_origin(*parsed);
    auto pattern = shell::RemoteUrlPattern::parse(origin);
    if (!pattern || !pattern->matches(parsed->href())) {
        write_line(std::string(kGrantPatternFailedLine));
        return;
    }

    base::Result<void> added = base::success();
    {
        // Held while the shell adds the capability under its own lock: this
        // list first, then the shell's, never the other way round.
        auto origins = granted_notification_origins().lock();
        if (std::find(origins->begin(), origins->end(), origin) != origins->end()) return;
        added = app.add_runtime_capability(server_notifications(origin));
        if (added) {
            origins->push_back(origin);
            return;
        }
    }
    write_line(base::format(kGrantRefusedLine, added.message()));
}

}  // namespace vindora::core
