/*
 * Words an HTTP failure for callers and removes the user name and password from the address it
 * shows. The URL parser's serialization is used when it accepts the address; otherwise the text is
 * cut by hand.
 */
#include "base/http/error.hpp"

#include "base/text.hpp"
#include "base/url/url.hpp"

namespace vindora::base::http {

std::string without_credentials(std::string_view url) {
    if (auto parsed = url::Url::parse(url)) return parsed->href_without_credentials();
    // The transport may read an address the parser refuses; its credentials
    // must not show all the same.
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::string(url);
    auto start = url.find_first_not_of("/\\", colon + 1);
    if (start == std::string_view::npos) return std::string(url);
    auto authority = url.substr(start, url.find_first_of("/\\?#", start) - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

std::string Error::text() const {
    switch (kind) {
        case ErrorKind::builder: return "builder error";
        case ErrorKind::request: return format("error sending request for url ({})", without_credentials(url));
        case ErrorKind::redirect: return format("error following redirect for url ({})", without_credentials(url));
        case ErrorKind::body: return "error decoding response body";
    }
    // Reached only for a kind outside the enumerators.
    return "error sending request";
}

}  // namespace vindora::base::http
