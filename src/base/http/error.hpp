#pragma once
// Failures of an HTTP exchange, sorted by where they happened so that callers can
// word them.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vindora::base::http {

enum class ErrorKind {
    builder,   // the client or the request could not be set up
    request,   // no answer arrived: address unusable, connection, TLS, time-out
    redirect,  // more redirects than the client follows
    body,      // the answer's body broke off, ran past its bound or past the time-out
};

struct Error {
    ErrorKind kind = ErrorKind::request;
    // The address the failure belongs to, without user name and password.
    std::string url;
    // The transport's own description, for diagnostics; not part of text().
    std::string detail;

    // "builder error", "error sending request for url (…)",
    // "error following redirect for url (…)" or "error decoding response body";
    // the address never with user name or password.
    std::string text() const;
};

// The address with its user name and password left out, for texts that show
// it. An address the URL parser refuses loses everything from the end of its
// scheme's slashes to the last "@" before its path, query or fragment.
std::string without_credentials(std::string_view url);

// A value or an Error.
template <class T>
using Outcome = base::Result<T, Error>;

}  // namespace vindora::base::http
