// The install of an offered update under Wine, with the real notification-area
// icon and the real start through the Windows shell, when that start fails:
// the shell's clean-up takes the icon away before the start, and the program
// must get it back, with the offer in its menu, as it was before the click.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/managed_state.hpp"
#include "core/tray_menu.hpp"
#include "core/tray_texts.hpp"
#include "facilities/notification/show_notification.hpp"
#include "facilities/store/settings_store.hpp"
#include "facilities/updater/updater.hpp"
#include "platform/installer_launcher.hpp"
#include "platform/tray.hpp"
#include "platform/win32/tray_shell.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/test_context.hpp"
#include "support/https_test_server.hpp"
#include "update/update_environment.hpp"
#include "update/update_install.hpp"

namespace vindora::update {
namespace {

namespace fs = std::filesystem;
using platform::win32::icon_shown;
using platform::win32::MenuDriver;
using platform::win32::ShownEntry;
using platform::win32::tray_windows;

constexpr const char* kMenuText = "Auf Version 1.9.0 aktualisieren";

// A key pair made for this test with minisign, and the package it signed: the
// eight bytes that open an MSI file, then 2000 times "x".
constexpr const char* kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTM3RjIxOTNFOEE0MzM1MgpSV1JTTTZUb2t5Ri80OENRTFVmMmIvUnVp"
    "QjJDY3Urbm03QklvbTJzdXRWajJSeG5ud3IyL2k5Rgo=";
constexpr const char* kSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVSU002VG9reUYvNDVPbkh5a09XVVQ2bmE5"
    "dVppWks1OGoyMVliRjc3WmtzUERRU0NBRHQwV3VVejczWStTSjFiQ3lWRjFyalJvMms2VUNSb2R6T1FJakpzQzBsQUZja3dZPQp0cnVzdGVk"
    "IGNvbW1lbnQ6IGZpbGU6cGFja2FnZQpxOHpQVmcyMGRONTh0SWNjbGoyd0NHblRYNUxsaUwrOTVVYzRsN0F2N2pNQTVuMmY1RVkrcEpJeUtz"
    "bjFEZ0pFQ0M1OUtPcVZlc0Z6YXNYbnRsUDlCUT09Cg==";

std::string msi_package() { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(2000, 'x'); }

// The system's start through the shell, with msiexec looked for under a
// system folder that is not there; notes at the start whether the main thread
// still had its tray window and the notification area its icon.
class WatchingLauncher final : public platform::InstallerLauncher {
public:
    explicit WatchingLauncher(DWORD main_thread) : main_thread_(main_thread) {}

    base::Result<void> start(const std::string& program, const std::string& parameters) override {
        auto windows = tray_windows(main_thread_);
        tray_at_start = !windows.empty() && icon_shown(windows.front());
        ++starts;
        return real_->start(program, parameters);
    }
    std::optional<std::string> system_root() const override { return "C:\\vindora-no-such-root"; }
    [[noreturn]] void end_process() override { std::abort(); }  // the start was meant to fail

    std::atomic<int> starts{0};
    std::atomic<bool> tray_at_start{true};

private:
    DWORD main_thread_;
    std::unique_ptr<platform::InstallerLauncher> real_ = platform::make_installer_launcher();
};

// What the popup menu of the one tray window shows, read by opening it.
std::optional<std::vector<ShownEntry>> shown_menu(HWND window) {
    MenuDriver driver{{VK_ESCAPE}};
    driver.run(window, WM_CONTEXTMENU);
    return driver.shown;
}

TEST(UpdateInstallUnderWine, AnInstallerThatDoesNotStartGivesBackTheIconWithTheOfferInItsMenu) {
    std::random_device random;
    // The server (a Unix program) sends the package from a file: its bytes are
    // no text. Wine's drive Z: is the Unix root.
    const std::string package_name = "/tmp/vindora-package-" + std::to_string(random()) + ".msi";
    {
        std::ofstream out(fs::path("Z:" + package_name), std::ios::binary);
        out << msi_package();
        ASSERT_TRUE(out.good());
    }
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } package_file{fs::path("Z:" + package_name)};
    test_support::HttpsTestServer server(test_support::HttpsTestServer::Mode::plain);
    server.route("/pkg", test_support::Route{.body_file = package_name});

    const fs::path parent = fs::temp_directory_path() / ("vindora-install-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directories(parent));

    auto launcher = std::make_shared<WatchingLauncher>(GetCurrentThreadId());
    auto notices = std::make_shared<std::vector<std::string>>();
    auto notices_mutex = std::make_shared<std::mutex>();
    shell::fake::FakeBackend backend;
    auto trays = platform::make_tray_service();
    std::optional<shell::Application> application;
    {
        shell::Builder builder;
        builder.facility(std::make_unique<facilities::store::SettingsStoreFacility>());
        auto context = shell::testing::test_context();
        context.config.plugins_json =
            shell::Json{{"updater", {{"pubkey", kPublicKey}, {"windows", {{"installMode", "passive"}}}}}}.dump();
        auto built = builder.build(std::move(context), backend, *trays);
        ASSERT_TRUE(built) << built.message();
        application.emplace(std::move(built).value());
    }
    auto app = application->handle();
    UpdateEnvironment environment;
    environment.download_timeout = std::chrono::seconds(10);
    environment.launcher = launcher;
    environment.installer_parent = parent;
    app.manage(std::move(environment));
    app.manage(facilities::notification::Notifications{
        [notices, notices_mutex](const platform::DesktopNotification& n) -> base::Result<void> {
            std::lock_guard lock(*notices_mutex);
            notices->push_back(n.body);
            return base::success();
        }});
    auto started = application->start({});
    ASSERT_TRUE(started) << started.message();

    // The program's menu and icon as its setup step makes them, with the offer
    // a check has made.
    const std::string address = "https://vindora.example/";
    auto menu = core::build_tray_menu(app, core::tray_menu_rows(address, false));
    ASSERT_TRUE(menu) << menu.message();
    core::register_managed_state(app, core::TrayItems{menu->status_item, menu->update_item});
    auto tray = app.build_tray({.id = "main",
                                .icon = *app.context().default_window_icon,
                                .menu = menu->menu,
                                .tooltip = core::tray_texts(address).tooltip,
                                .menu_on_left_click = false});
    ASSERT_TRUE(tray) << tray.message();
    facilities::updater::FoundUpdate found;
    found.version = "1.9.0";
    found.current_version = "1.8.0";
    found.download_url = server.url("/pkg");
    found.signature = kSignature;
    found.timeout = std::chrono::seconds(10);
    ASSERT_TRUE(menu->update_item.set_text(kMenuText));
    ASSERT_TRUE(menu->update_item.set_enabled(true));
    core::get_pending_update(app).replace({std::make_shared<const facilities::updater::FoundUpdate>(found), kMenuText});

    auto before = tray_windows();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(icon_shown(before.front()));
    const auto menu_before = shown_menu(before.front());
    ASSERT_TRUE(menu_before) << "no popup menu appeared";

    // What a click on the offer leads to once the check found it again.
    ASSERT_TRUE(core::get_pending_update(app).take());
    start_update_install(app, found, kMenuText);
    ASSERT_TRUE(backend.run_until(
        [&] { return launcher->starts == 1 && !core::get_update_flow(app).install_running.load(); },
        std::chrono::seconds(30)));
    ASSERT_TRUE(backend.run_until([&] { return app.runtime().wait_idle(std::chrono::milliseconds(20)); },
                                  std::chrono::seconds(30)));

    EXPECT_FALSE(launcher->tray_at_start) << "the clean-up left the icon during the start";
    {
        std::lock_guard lock(*notices_mutex);
        ASSERT_FALSE(notices->empty());
        EXPECT_TRUE(std::regex_match(notices->back(),
                                     std::regex("Update fehlgeschlagen: .+[^ ] \\(os error (2|3)\\)\\. "
                                                "Die Download-Seite wird im Browser geöffnet\\.")))
            << notices->back();
    }

    // A new icon of a new window, with the menu as before the click: the
    // offer's entry with its text, enabled.
    auto after = tray_windows();
    ASSERT_EQ(after.size(), 1u) << "the icon is gone";
    EXPECT_FALSE(IsWindow(before.front()));
    EXPECT_TRUE(icon_shown(after.front()));
    const auto menu_after = shown_menu(after.front());
    ASSERT_TRUE(menu_after) << "no popup menu appeared";
    EXPECT_EQ(*menu_after, *menu_before);
    bool offered = false;
    for (const auto& entry : *menu_after) {
        offered = offered || (entry.text == L"Auf Version 1.9.0 aktualisieren" && !entry.grayed);
    }
    EXPECT_TRUE(offered);
    EXPECT_TRUE(core::get_pending_update(app).holds_offer());
    EXPECT_EQ(launcher->starts.load(), 1);

    // The installer written for the start is gone again, its folder empty.
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(parent)) {
        if (!entry.is_directory()) left.push_back(entry.path());
    }
    EXPECT_TRUE(left.empty()) << left.front();

    application.reset();
    std::error_code ignored;
    fs::remove_all(parent, ignored);
}

}  // namespace
}  // namespace vindora::update
