#pragma once
// A value or an error text: the one error channel of the program's own code.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vindora::base {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// A value or an error; E defaults to the plain error text. Callers that word
// failures themselves (the HTTP client) carry a richer E.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { assert(!ok()); return std::get<1>(v_); }
    const std::string& message() const
        requires std::is_same_v<E, Error>
    {
        return error().message;
    }

private:
    std::variant<T, E> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }
    const std::string& message() const { return error().message; }

private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace vindora::base
