#pragma once
// Whether a page message comes from the document that a window holds now:
// the rule every engine applies before it hands a message on (backend.hpp).

#include <optional>
#include <string>
#include <string_view>

namespace vindora::shell {

// "scheme://host[:port]" of a document's address; nothing for an address
// without a host (about:blank, data:) or one that does not parse.
std::optional<std::string> document_origin(std::string_view address);

// True when sender, the address a document gave with its message, lies on the
// origin of committed, the address of the window's last committed load. Paths
// and fragments may differ (a page changes them without a new load), the
// origin never does within one document.
bool is_committed_sender(std::string_view sender, std::string_view committed);

}  // namespace vindora::shell
