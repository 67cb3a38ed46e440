/*
 * Runs one update check from its start to its outcome. start_update_check works on the calling
 * thread: it marks the tray entry busy, drops any stored offer, builds the endpoint and parses the
 * app's own version. It then spawns run_update_check with a job that owns the handle, the URL and
 * the menu entry. The task asks the updater for a release and looks at the install flag again,
 * because an install may have started during the request. It then acts on the outcome: no update,
 * an update that is offered or installed, or an error reported with the status from a separate
 * probe request.
 */
#include "update/update_check.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "base/build_info.hpp"
#include "base/fatal.hpp"
#include "base/http/client.hpp"
#include "core/managed_state.hpp"
#include "core/tray_menu.hpp"
#include "facilities/notification/show_notification.hpp"
#include "facilities/updater/updater.hpp"
#include "facilities/updater/updater_settings.hpp"
#include "update/check_failure.hpp"
#include "update/update_endpoint.hpp"
#include "update/update_environment.hpp"
#include "update/update_install.hpp"
#include "update/update_texts.hpp"
#include "update/version_rule.hpp"

namespace vindora::update {
namespace {

namespace updater = facilities::updater;

// The literals the probe puts where the check has placeholders.
constexpr std::string_view kProbeTarget = "windows";
constexpr std::string_view kProbeArch = "x86_64";

updater::CheckOutcome check(const UpdateCheckJob& job, const UpdateEnvironment& environment) {
    // The endpoint is refused before anything else is set up or sent.
    if (job.endpoint.scheme() != "https") return updater::insecure_endpoint_error();
    // Settings come from the plugins JSON in the app's config. A parse failure returns a json
    // updater error, which apply_error reports as a failure without a status.
    auto settings = updater::read_updater_settings(job.app.context().config.plugins_json);
    if (!settings) return updater::updater_error(updater::UpdaterErrorKind::json, settings.message());

    updater::UpdaterConfig config;
    config.endpoints = {job.endpoint};
    config.current_version = job.current_version;
    config.timeout = environment.check_timeout;
    // The comparator holds its own copy of the build revision. A higher major.minor.patch is
    // accepted, and an equal one only for a differing beta revision.
    config.comparator = [revision = std::string(base::kBuildRevision)](const base::semver::Version& current,
                                                                        const updater::ReleaseDocument& release) {
        return accept_remote_version(revision, current, release);
    };
    config.test_ca_file = environment.test_ca_file;
    return updater::check_for_update(config);
}

// The status the endpoint answers with literal values, or none when no
// answer came.
std::optional<std::uint16_t> probe_status(const UpdateCheckJob& job, const UpdateEnvironment& environment) {
    base::http::Request request;
    request.url = update_probe_url(job.server_address, kProbeTarget, kProbeArch, base::kAppVersion);
    request.timeout = environment.probe_timeout;
    request.test_ca_file = environment.test_ca_file;
    // Asked over https only: a redirect may not take the answer off it.
    request.redirects_keep_https = true;
    // Only the response's status is used. A failure to get any response maps to no status.
    auto response = base::http::get(request, [](const base::http::Head&) { return false; });
    if (!response) return std::nullopt;
    return static_cast<std::uint16_t>(response->head.status);
}

void apply_no_update(const UpdateCheckJob& job) {
    (void)job.update_item.set_text(std::string(core::kNoUpdateCheckAgainText));
    (void)job.update_item.set_enabled(true);
    // Clearing the flag matches the entry's check-again text: no offer waits.
    core::get_update_flow(job.app).update_available.exchange(false);
    clear_last_check_notice(job.app);
}

void apply_update(const UpdateCheckJob& job, updater::FoundUpdate found, const UpdateEnvironment& environment) {
    auto texts = found_update_offer_texts(job.current_version, found.version);
    found.timeout = environment.download_timeout;
    // A found update ends any run of failures, so a later failure notifies even when its body
    // matches an earlier one.
    clear_last_check_notice(job.app);
    // With install_when_found the offer is neither shown nor stored. start_update_install takes
    // the update and the offer text, and restores that text only when the install fails.
    if (job.install_when_found) {
        start_update_install(job.app, std::move(found), std::move(texts.menu_text));
        return;
    }
    (void)facilities::notification::show_notification(job.app, std::string(kUpdateNotificationTitle),
                                                      std::move(texts.notification_text));
    (void)job.update_item.set_text(texts.menu_text);
    (void)job.update_item.set_enabled(true);
    core::get_pending_update(job.app).replace(
        {std::make_shared<const updater::FoundUpdate>(std::move(found)), std::move(texts.menu_text)});
    // After the lock: a click that sees the flag finds the offer too.
    core::get_update_flow(job.app).update_available.exchange(true);
}

void apply_error(const UpdateCheckJob& job, const updater::UpdaterError& error,
                 const UpdateEnvironment& environment) {
    switch (error.kind) {
        case updater::UpdaterErrorKind::no_valid_release:
            // Only when the server had no valid release is the endpoint probed, so the notice can
            // name the status that answer carried. For example, 403 becomes the refusal text.
            report_check_failure(job.app, job.update_item, probe_status(job, environment));
            return;
        case updater::UpdaterErrorKind::insecure_endpoint:
            // The entry stays disabled: retrying cannot help.
            (void)job.update_item.set_text(std::string(kHttpsOnlyText));
            return;
        default:
            // Every other error kind, a settings json error included, is reported as if no answer
            // came.
            report_check_failure(job.app, job.update_item, std::nullopt);
            return;
    }
}

}  // namespace

void start_update_check(const shell::ApplicationHandle& app, std::string address, bool install_when_found) {
    // An install owns the tray entry. A check at this point would overwrite its progress text.
    if (core::get_update_flow(app).install_running.load()) return;
    shell::MenuItem update_item = core::get_tray_items(app).update_item;
    (void)update_item.set_text(std::string(core::kSearchingForUpdatesText));
    (void)update_item.set_enabled(false);
    // Any stored offer is dropped before the check. A new one is stored only if this check finds
    // an update.
    core::get_pending_update(app).clear();

    // An address that is no URL starts nothing; the entry waits for the next start.
    auto endpoint = update_endpoint_url(address);
    if (!endpoint) return;
    auto current = base::semver::Version::parse(base::kAppVersion);
    // The build's own version must parse, or no comparison is possible. A failure stops the
    // program.
    if (!current) base::fatal("Die Paketversion muss eine gültige semantische Version sein.");

    UpdateCheckJob job{app, std::move(endpoint).value(), std::move(current).value(), std::move(address),
                       install_when_found, std::move(update_item)};
    // The job moves into the task, and this function returns before any request is sent.
    app.spawn([job = std::move(job)]() mutable { run_update_check(std::move(job)); });
}

void run_update_check(UpdateCheckJob job) {
    const auto& environment = update_environment(job.app);
    auto outcome = check(job, environment);
    // The request can take up to check_timeout. This second look drops the outcome when an install
    // claimed the entry meanwhile, so the outcome cannot overwrite the install's progress.
    if (core::get_update_flow(job.app).install_running.load()) return;

    if (std::holds_alternative<updater::NoUpdate>(outcome)) {
        apply_no_update(job);
    } else if (auto* found = std::get_if<updater::FoundUpdate>(&outcome)) {
        apply_update(job, std::move(*found), environment);
    } else {
        apply_error(job, std::get<updater::UpdaterError>(outcome), environment);
    }
}

}  // namespace vindora::update
