#pragma once
// An update check: its start, the one way a check begins (at start-up, after
// an address is saved, from the tray and every four hours), and the task that
// asks the server and applies what it answered.

#include <string>

#include "base/semver/version.hpp"
#include "base/url/url.hpp"
#include "shell/app.hpp"

namespace vindora::update {

// What the check task owns.
struct UpdateCheckJob {
    shell::ApplicationHandle app;
    base::url::Url endpoint;
    base::semver::Version current_version;
    // As the caller passed it, trailing "/" kept: the probe builds on it.
    std::string server_address;
    bool install_when_found = false;
    // The tray's own entry, not a copy.
    shell::MenuItem update_item;
};

// Marks the tray's update entry busy, forgets a pending offer and hands the
// check to a task on the runtime; returns at once. Does nothing while an
// install runs.
void start_update_check(const shell::ApplicationHandle& app, std::string address, bool install_when_found);

// The check task: asks the server, then shows no update, offers the update
// (or installs it at once when the job asks), or reports the failure with the
// status a probe of the endpoint got. Drops its outcome when an install
// started meanwhile.
void run_update_check(UpdateCheckJob job);

}  // namespace vindora::update
