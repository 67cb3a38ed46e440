#pragma once
// Remote-URL patterns: which addresses a capability covers.
//
// Forms:
//   scheme://host[:port][path][?query][#fragment]   one origin, e.g.
//       "https://host", "https://host:8443", "http://192\.168\.0\.10:3000",
//       "http://\[2001\:db8\:\:5\]:3000"
//   scheme://*[:port][path...]                      any host of the scheme
//   scheme:*                                        any URL of the scheme ("mailto:*")
// A backslash makes the next character literal. In the authority, the
// characters * ? [ ] { } ( ) + ! and @ must be escaped; an unescaped ":" starts
// the port. After the authority an unescaped "*" is refused: there are no
// wildcards in paths.
//
// Matching: the scheme must be equal, the host equal after the URL parser's
// normalisation (lower case, punycode, dotted-decimal IPv4, compressed IPv6).
// A pattern without a port matches only the scheme's default port, so
// "https://host" does not grant "https://host:8443"; only the host wildcard
// without a port accepts every port. An empty path or "/", and a missing or
// empty query or fragment, match anything; otherwise the URL's path, query and
// fragment must equal the pattern's. Credentials of the URL are not looked at.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/url.hpp"

namespace vindora::base::url {

class UrlPattern {
public:
    static Result<UrlPattern> parse(std::string_view text);

    bool matches(const Url& url) const;
    const std::string& text() const { return text_; }

private:
    UrlPattern() = default;

    std::string text_;
    std::string scheme_;
    bool any_url_of_scheme_ = false;
    bool any_host_ = false;
    std::string host_;
    int port_ = -1;  // -1: the default port (or, with any_host_ and no port given, any port)
    bool port_given_ = false;
    std::optional<std::string> path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace vindora::base::url
