/*
 * Builds the page's refusal texts: one for a command the check denies, one for a command absent
 * from the program.
 */
#include "shell/authority.hpp"

#include "base/text.hpp"

namespace vindora::shell {

std::string not_allowed_error(std::string_view command) {
    return base::format("Command {} not allowed by ACL", command);
}

std::string not_available_error(std::string_view command) {
    return base::format("Command {} is not available in this program", command);
}

}  // namespace vindora::shell
