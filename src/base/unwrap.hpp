#pragma once
// Results of parsing compiled-in constants: an error there is a programming
// error and stops the program.

#include <utility>

#include "base/fatal.hpp"
#include "base/result.hpp"

namespace vindora::base {

inline constexpr const char* kUnwrapFailed = "called `Result::unwrap()` on an `Err` value";

template <class T>
T unwrap(Result<T> result) {
    if (!result.ok()) fatal(kUnwrapFailed);
    return std::move(result).value();
}

inline void unwrap(const Result<void>& result) {
    if (!result.ok()) fatal(kUnwrapFailed);
}

}  // namespace vindora::base
