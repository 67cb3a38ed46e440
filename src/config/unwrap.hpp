#pragma once
// Results of parsing compiled-in constants: an error there is a programming
// error and stops the program.

#include <utility>

#include "base/fatal.hpp"
#include "base/result.hpp"

namespace vindora::config {

inline constexpr const char* kUnwrapFailed = "called `Result::unwrap()` on an `Err` value";

template <class T>
T unwrap(base::Result<T> result) {
    if (!result.ok()) base::fatal(kUnwrapFailed);
    return std::move(result).value();
}

}  // namespace vindora::config
