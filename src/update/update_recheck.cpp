/*
 * Runs the periodic re-check on a detached thread that lasts as long as the process. Each round
 * sleeps first, through the environment's sleep hook when one is set. It skips the check while an
 * install runs, while an offer waits or when no server address is stored. Otherwise it starts a
 * check that only offers what it finds.
 */
#include "update/update_recheck.hpp"

#include <thread>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "core/managed_state.hpp"
#include "core/server_address.hpp"
#include "platform/thread.hpp"
#include "update/update_check.hpp"
#include "update/update_environment.hpp"

namespace vindora::update {

void update_recheck_loop(shell::ApplicationHandle app) {
    for (;;) {
        // Fetched each round, so the interval and the sleep hook come from whatever environment is
        // registered at that point.
        const auto& environment = update_environment(app);
        if (environment.sleep) {
            environment.sleep(environment.recheck_interval);
        } else {
            std::this_thread::sleep_for(environment.recheck_interval);
        }
        if (core::get_update_flow(app).install_running.load()) continue;
        // An offer waits for the user's click; checking again would drop it.
        if (core::get_pending_update(app).holds_offer()) continue;
        auto address = core::load_server_url(app);
        if (!address) continue;
        // false: a found update is offered in the tray and not installed without a click.
        start_update_check(app, std::move(*address), false);
    }
}

void start_update_recheck_thread(const shell::ApplicationHandle& app) {
    auto started = platform::start_detached_thread([app] { update_recheck_loop(app); });
    if (!started) base::fatal(base::format("failed to spawn the update re-check thread: {}", started.message()));
}

}  // namespace vindora::update
