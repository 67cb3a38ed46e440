#pragma once
// Jobs for the GLib main loop, which runs on the shell's main thread, and the
// guard every C callback passes through: an exception must never unwind
// through GLib.

#include <functional>

#include "base/guarded.hpp"

namespace vindora::shell::webkitgtk {

using base::guarded;

// Runs job on the main thread: at once when called there, otherwise from the
// default main context as soon as it is free.
void on_main_thread(std::function<void()> job);
// Always later, from the default main context.
void post_to_main(std::function<void()> job);

}  // namespace vindora::shell::webkitgtk
