#pragma once
// The guard every callback from a C library passes through: an exception must
// never unwind through the library's frames.

#include <type_traits>
#include <utility>

#include "base/fatal.hpp"

namespace vindora::base {

// Runs fn; a panic or any other exception ends the process with exit code 101.
template <class F>
auto guarded(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
        run_or_exit(std::forward<F>(fn));
    } else {
        R result{};
        run_or_exit([&] { result = fn(); });
        return result;
    }
}

}  // namespace vindora::base
