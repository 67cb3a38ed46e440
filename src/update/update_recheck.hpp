#pragma once
// The four-hourly re-check: a background thread for the whole run that checks
// again unless an install runs, an offer waits or no address is stored.

#include "shell/app.hpp"

namespace vindora::update {

// The thread's body; never returns. Sleeps first, so it never checks at once.
[[noreturn]] void update_recheck_loop(shell::ApplicationHandle app);

// Starts update_recheck_loop on a detached thread of its own; the program
// stops when the system cannot start it.
void start_update_recheck_thread(const shell::ApplicationHandle& app);

}  // namespace vindora::update
