/*
 * Implements the program's own front-end commands and routes calls to them by exact name. The
 * server-address commands read the stored address, validate it and steer window main to it. Saving
 * an address also updates notification permission, tray text, update state and navigation for the
 * new address. Every answer goes through the call's responder.
 */
#include "core/commands.hpp"

#include <functional>
#include <string_view>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "core/main_window.hpp"
#include "core/managed_state.hpp"
#include "core/notification_grant.hpp"
#include "core/server_address.hpp"
#include "core/server_probe.hpp"
#include "core/tray_texts.hpp"
#include "update/update_check.hpp"

namespace vindora::core {

std::string get_client_info(std::string_view version, std::string_view revision) {
    // A revision that is only Unicode white space counts as missing. For example, version "1.4.0"
    // with revision " abc123\n" gives "Vindora-App 1.4.0 · Stand abc123".
    auto trimmed = base::trim_unicode_whitespace(revision);
    if (trimmed.empty()) return base::format("Vindora-App {}", version);
    return base::format("Vindora-App {} · Stand {}", version, trimmed);
}

std::string get_client_info() { return get_client_info(base::kAppVersion, base::kBuildRevision); }

namespace {

using shell::Json;

base::Result<Json> open_server(const shell::ApplicationHandle& app) {
    auto stored = load_server_url(app);
    // Nothing stored gives the user-facing text as the error, and a stored address that does not
    // parse passes on the parser's error. A missing window is not an error: the command resolves
    // with null and nothing is navigated.
    if (!stored) return base::make_error(std::string(kNoStoredAddressText));
    auto address = parse_server_address(*stored);
    if (!address) return address.error();
    auto window = app.get_webview_window(kMainWindowLabel);
    if (!window) return Json(nullptr);
    // Here a failed navigation becomes the command's error.
    if (auto navigated = window->navigate(with_client_params(*address).href()); !navigated) return navigated.error();
    return Json(nullptr);
}

Json get_server_url(const shell::ApplicationHandle& app) {
    auto stored = load_server_url(app);
    // Null means nothing is stored, so the page can tell that case from a stored string.
    return stored ? Json(*stored) : Json(nullptr);
}

base::Result<Json> save_server_url(const shell::ApplicationHandle& app, std::string_view url) {
    // Validation, the store and its save come first: a failure there leaves
    // the tray, the update flow and the window as they were.
    auto address = store_server_address(app, url);
    if (!address) return address.error();
    // From here on only the parsed address and its serialization count.
    const std::string text = address->href();
    grant_server_notifications(app, text);
    update_tray_status(app, text);
    // The flag is cleared before the new check starts, so the check for this server begins from
    // "no update available".
    get_update_flow(app).update_available.exchange(false);
    update::start_update_check(app, text, false);
    if (auto window = app.get_webview_window(kMainWindowLabel)) {
        (void)window->navigate(with_client_params(*address).href());
    }
    return Json(nullptr);
}

// Runs a command that takes the string argument url, or answers the shell's
// argument error without running it.
void with_url(const shell::Invoke& call, const std::function<base::Result<Json>(std::string_view)>& run) {
    // A missing or non-string url rejects the call with the shell's message and never calls run.
    auto url = call.string_arg("url");
    if (!url) {
        call.responder.reject(url.message());
        return;
    }
    call.responder.respond(run(*url));
}

struct Command {
    std::string_view name;
    std::function<void(const shell::ApplicationHandle&, shell::Invoke&)> run;
};

// check_server receives the call moved, so it can answer after this dispatch has returned.
const Command kCommands[] = {
    {"open_server", [](const auto& app, auto& call) { call.responder.respond(open_server(app)); }},
    {"check_server", [](const auto& app, auto& call) { check_server(app, std::move(call)); }},
    {"get_server_url", [](const auto& app, auto& call) { call.responder.resolve(get_server_url(app)); }},
    {"get_client_info", [](const auto&, auto& call) { call.responder.resolve(get_client_info()); }},
    {"save_server_url",
     [](const auto& app, auto& call) {
         with_url(call, [&app](std::string_view url) { return save_server_url(app, url); });
     }},
};

}  // namespace

// A false return leaves the call untouched and unanswered.
bool invoke_handler(const shell::ApplicationHandle& app, shell::Invoke& call) {
    for (const auto& command : kCommands) {
        if (command.name == call.command) {
            command.run(app, call);
            return true;
        }
    }
    return false;
}

}  // namespace vindora::core
