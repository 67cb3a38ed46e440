/*
 * Reduces a document address to scheme and host, with any port, so that a message's sender can be
 * matched against the window's committed page.
 */
#include "shell/document_origin.hpp"

#include "base/url/url.hpp"

namespace vindora::shell {

std::optional<std::string> document_origin(std::string_view address) {
    auto url = base::url::Url::parse(address);
    if (!url || !url->has_host() || url->hostname().empty()) return std::nullopt;
    std::string out(url->scheme());
    out.append("://");
    out.append(url->host());
    return out;
}

bool is_committed_sender(std::string_view sender, std::string_view committed) {
    auto from = document_origin(sender);
    // Checking from first stops two hostless addresses, which both give nothing, from counting as
    // a match.
    return from && from == document_origin(committed);
}

}  // namespace vindora::shell
