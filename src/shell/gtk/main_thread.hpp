#pragma once
// The thread that runs the GLib main loop, and the guard every C callback
// passes through: an exception must never unwind through GLib.

#include <functional>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"

namespace vindora::shell::gtk {

// Records the calling thread as the main thread.
void set_main_thread();
bool is_main_thread();

// Runs job on the main thread: at once when called there, otherwise from the
// default main context as soon as it is free.
void on_main_thread(std::function<void()> job);
// Always later, from the default main context.
void post_to_main(std::function<void()> job);

// Runs fn; a panic or any other exception ends the process with exit code 101.
template <class F>
auto guarded(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
        base::run_or_exit(std::forward<F>(fn));
    } else {
        R result{};
        base::run_or_exit([&] { result = fn(); });
        return result;
    }
}

}  // namespace vindora::shell::gtk
