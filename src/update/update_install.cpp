/*
 * Downloads, verifies and hands over a found update, with one exit for every failure.
 * start_update_install claims the install_running flag, marks the entry busy and spawns the task.
 * run_update_install passes the signature verifier to the download, shows the percentage on the
 * entry, then verifies the package and launches the installer. A launched installer ends the
 * process, so every return to run_update_install is a failure and goes through recover. recover
 * puts the offer back, frees the flag, re-enables the entry, notifies and opens the download page.
 */
#include "update/update_install.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "core/managed_state.hpp"
#include "core/server_address.hpp"
#include "facilities/notification/show_notification.hpp"
#include "facilities/opener/opener_facility.hpp"
#include "facilities/updater/installer.hpp"
#include "facilities/updater/package_download.hpp"
#include "facilities/updater/signature_verifier.hpp"
#include "facilities/updater/updater_settings.hpp"
#include "update/download_progress.hpp"
#include "update/update_environment.hpp"
#include "update/update_texts.hpp"

namespace vindora::update {
namespace {

namespace updater = facilities::updater;

void notify(const shell::ApplicationHandle& app, std::string body) {
    (void)facilities::notification::show_notification(app, std::string(kUpdateNotificationTitle), std::move(body));
}

// The program's own arguments, without its path.
std::vector<std::string> program_arguments(const shell::ApplicationHandle& app) {
    const auto& args = app.args();
    // An empty argument list returns no arguments, so begin() + 1 is never taken on an empty list.
    if (args.empty()) return {};
    return {args.begin() + 1, args.end()};
}

// Verifies and hands over. A started installer ends the process, so this
// answers only why the package did not get that far.
base::Error install_package(const shell::ApplicationHandle& app, const updater::FoundUpdate& update,
                            const base::Result<updater::UpdaterSettings>& settings, updater::PackageVerifier* verifier,
                            std::span<const std::uint8_t> package, const UpdateEnvironment& environment) {
    if (!settings) return settings.error();
    // finish sees the whole package. A signature that does not hold stops here, before
    // install_update is called.
    if (auto verified = verifier->finish(package); !verified) return verified.error();

    updater::InstallRequest request;
    request.product_name = app.context().config.product_name;
    request.version = update.version;
    request.options.mode = settings->install_mode;
    request.options.program_args = program_arguments(app);
    // The installer step gets the app's exit cleanup and its undo as callbacks, each holding its
    // own copy of the handle.
    request.cleanup_before_exit = [app] { app.cleanup_before_exit(); };
    request.undo_cleanup = [app] { app.undo_cleanup_before_exit(); };
    request.temp_folder = environment.installer_parent;
    std::shared_ptr<platform::InstallerLauncher> launcher = environment.launcher;
    // Without a registered launcher, the platform's own launcher is built for this install.
    if (!launcher) launcher = platform::make_installer_launcher();
    if (auto handed_over = updater::install_update(package, request, *launcher); !handed_over)
        return handed_over.error();
    // Reached only when install_update reported success and the process still runs.
    return base::make_error("the installer did not take over");
}

// The one way back after any failure; the order lets a click on the
// re-enabled entry find the offer.
void recover(const shell::ApplicationHandle& app, updater::FoundUpdate update, std::string menu_text,
             const shell::MenuItem& update_item, const std::string& error) {
    (void)update_item.set_text(menu_text);
    core::get_pending_update(app).put_back(
        {std::make_shared<const updater::FoundUpdate>(std::move(update)), std::move(menu_text)});
    // The flag is cleared before the entry is enabled, so a click after enabling can claim the
    // slot again.
    core::get_update_flow(app).install_running.exchange(false);
    (void)update_item.set_enabled(true);
    notify(app, base::format(kInstallFailedBody, error));
    // The page opens after every failure, a failed signature or unreadable settings included, as
    // the notice announces.
    open_download_page(app);
}

}  // namespace

void start_update_install(const shell::ApplicationHandle& app, updater::FoundUpdate update, std::string menu_text) {
    bool idle = false;
    // compare_exchange_strong sets the flag only when it was false, so of two concurrent starts
    // exactly one goes on.
    if (!core::get_update_flow(app).install_running.compare_exchange_strong(idle, true)) return;
    shell::MenuItem update_item = core::get_tray_items(app).update_item;
    (void)update_item.set_enabled(false);
    (void)update_item.set_text(std::string(kDownloadingText));
    notify(app, std::string(kDownloadingText));
    app.spawn([app, update = std::move(update), menu_text = std::move(menu_text),
               update_item = std::move(update_item)]() mutable {
        // A task that throws (the buffer of a large package, say) takes the
        // failure path too: otherwise the slot would stay taken for good.
        try {
            run_update_install(app, update, menu_text, update_item);
        } catch (const std::exception& failure) {
            // what() becomes the reason in the failure notice. Only exceptions derived from
            // std::exception are caught here.
            recover(app, std::move(update), std::move(menu_text), update_item, failure.what());
        }
    });
}

void run_update_install(const shell::ApplicationHandle& app, updater::FoundUpdate update, std::string menu_text,
                        shell::MenuItem update_item) {
    const auto& environment = update_environment(app);
    DownloadProgress progress;
    // Settings that cannot be read are reported after the download, as a
    // signature that does not hold is.
    auto settings = updater::read_updater_settings(app.context().config.plugins_json);
    std::optional<updater::PackageVerifier> verifier;
    // Without settings there is no verifier, and a null pointer goes to the download.
    // install_package then returns the settings error before it would use the verifier.
    if (settings) verifier.emplace(update.signature, settings->pubkey, true);
    auto package = updater::download_package(
        update,
        [&](std::uint64_t chunk_length, std::optional<std::uint64_t> content_length) {
            // set_text runs only when DownloadProgress reports a new whole percentage.
            if (auto percent = progress.add(chunk_length, content_length))
                (void)update_item.set_text(base::format(kProgressText, *percent));
        },
        environment.test_ca_file, environment.max_package_size, verifier ? &*verifier : nullptr);
    if (!package) {
        recover(app, std::move(update), std::move(menu_text), update_item, package.error().text());
        return;
    }
    (void)update_item.set_text(std::string(kInstallingText));
    auto failure = install_package(app, update, settings, verifier ? &*verifier : nullptr, *package, environment);
    package->clear();
    package->shrink_to_fit();
    recover(app, std::move(update), std::move(menu_text), update_item, failure.message);
}

void open_download_page(const shell::ApplicationHandle& app) {
    auto address = core::load_server_url(app);
    if (!address) return;
    std::string page(base::trim_trailing(*address, '/'));
    page += kDownloadPagePath;
    (void)facilities::opener::open_in_browser(app, page);
}

}  // namespace vindora::update
