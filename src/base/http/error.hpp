#pragma once
// Failures of an HTTP exchange, sorted by where they happened so that callers can
// word them.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

}  // namespace vindora::base::http
