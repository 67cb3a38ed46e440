// A build without the URL library: no remote page can be covered.

#include "shell/remote_url_pattern.hpp"

namespace vindora::shell {

base::Result<RemoteUrlPattern> RemoteUrlPattern::parse(std::string_view text) {
    return base::make_error("remote URL patterns are not available in this build: " + std::string(text));
}

bool RemoteUrlPattern::matches(std::string_view) const { return false; }

}  // namespace vindora::shell
