#pragma once
// Failures of an HTTP exchange, sorted by where they happened so that callers can
// word them.

#include <string>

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
    // "error following redirect for url (…)" or "error decoding response body".
    std::string text() const;
};

// A value or an Error.
template <class T>
using Outcome = base::Result<T, Error>;

}  // namespace vindora::base::http
