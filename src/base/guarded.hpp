#pragma once
// The guard every callback from a C library passes through: an exception must
// never unwind through the library's frames.

#include <cstdio>
#include <exception>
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

// Runs fn; an exception that leaves it ends there and the caller goes on. What
// one that is not a Panic says is written to standard error (a Panic has
// written its message already). For callbacks whose failure ends only the one
// event they were called for. Answers whether fn ran to its end.
template <class F>
bool contained(F&& fn) {
    try {
        fn();
        return true;
    } catch (const Panic&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
    std::fflush(stderr);
    return false;
}

}  // namespace vindora::base
