#include "core/commands.hpp"

#include <functional>
#include <string_view>

#include "base/build_info.hpp"
#include "base/text.hpp"

namespace vindora::core {

std::string get_client_info(std::string_view version, std::string_view revision) {
    auto trimmed = base::trim_unicode_whitespace(revision);
    if (trimmed.empty()) return base::format("Vindora-App {}", version);
    return base::format("Vindora-App {} · Stand {}", version, trimmed);
}

std::string get_client_info() { return get_client_info(base::kAppVersion, base::kBuildRevision); }

namespace {

struct Command {
    std::string_view name;
    std::function<void(shell::Invoke&)> run;
};

const Command kCommands[] = {
    {"get_client_info", [](shell::Invoke& call) { call.responder.resolve(get_client_info()); }},
};

}  // namespace

bool invoke_handler(shell::Invoke& call) {
    for (const auto& command : kCommands) {
        if (command.name == call.command) {
            command.run(call);
            return true;
        }
    }
    return false;
}

}  // namespace vindora::core
