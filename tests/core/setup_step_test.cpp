// The setup step on the fake engine and tray: window main, the first
// navigation, the menu and the tray icon, the shared state, and what each
// failure leaves behind.
#include "core/setup_step.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fatal.hpp"
#include "core/managed_state.hpp"
#include "core/notification_grant.hpp"
#include "program_on_fake.hpp"

namespace vindora::core {
namespace {

using platform::MenuEntry;
using testing::FakeProgram;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Each menu entry as one line: kind, id, text, enabled, and the check mark.
std::vector<std::string> menu_lines(const shell::fake::FakeTray& tray) {
    std::vector<std::string> lines;
    for (const auto& e : tray.menu()) {
        if (e.kind == MenuEntry::Kind::separator) {
            lines.emplace_back("---");
            continue;
        }
        std::string line = e.id + " | " + e.text + " | " + (e.enabled ? "on" : "off");
        if (e.kind == MenuEntry::Kind::check) line += e.checked ? " | [x]" : " | [ ]";
        lines.push_back(line);
    }
    return lines;
}

void write_autostart_entry(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Vindora\nExec=\"/opt/vindora/vindora-desktop\"\n";
}

TEST(SetupStep, WindowMainStartsOnTheSetupPageAsADesktopWindow) {
    FakeProgram program;
    ASSERT_TRUE(program.start());
    auto* window = program.window();
    ASSERT_NE(window, nullptr);
    const auto& spec = window->spec();
    EXPECT_EQ(spec.url, "vindora://localhost/setup.html");
    EXPECT_EQ(spec.title, "Vindora");
    EXPECT_EQ(spec.width, 1280);
    EXPECT_EQ(spec.height, 800);
    EXPECT_TRUE(spec.resizable);
    EXPECT_TRUE(spec.decorations);
    EXPECT_TRUE(spec.center);
    EXPECT_TRUE(spec.visible);
    // Both web-view handlers are attached from the first page on.
    EXPECT_EQ(window->open_new_window("https://vindora.example/doc"), shell::NewWindowResponse::deny);
    EXPECT_FALSE(window->start_download(shell::download_event::Requested{"https://vindora.example/f.zip", "/tmp/f"}));
    EXPECT_THAT(program.opener->opened, ElementsAre("https://vindora.example/doc", "https://vindora.example/f.zip"));
}

struct StartCase {
    const char* name;
    std::optional<std::string> stored;
    std::string tooltip;
    std::string status;
    std::string update;  // the update entry, as menu_lines writes it
    std::optional<std::string> navigation;
    std::optional<std::string> granted;  // the origin pattern the grant added
    std::string error_output;
};

const StartCase kStarts[] = {
    {"first start", std::nullopt, "Vindora \u2013 nicht verbunden", "Nicht verbunden",
     "update | Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen | on", std::nullopt, std::nullopt, ""},
    {"an https address", "https://Setup.Example:8443/app/", "Vindora \u2013 setup.example:8443",
     "Verbunden mit setup.example:8443", "update | Suche nach Updates\u2026 | off",
     "https://setup.example:8443/app/?desktop=1&dv=1.8.0&dc=af78157&dos=windows", "https://setup.example:8443", ""},
    {"an http address on the default port", "http://192.0.2.10:80", "Vindora \u2013 192.0.2.10",
     "Verbunden mit 192.0.2.10", "update | Suche nach Updates\u2026 | off",
     "http://192.0.2.10/?desktop=1&dv=1.8.0&dc=af78157&dos=windows", "http://192.0.2.10", ""},
    // Steps after the navigation still use the stored text.
    {"a text that is no URL", "zwei Worte", "Vindora \u2013 nicht verbunden", "Nicht verbunden",
     "update | Suche nach Updates\u2026 | off", std::nullopt, std::nullopt,
     std::string(kGrantPatternFailedLine) + "\n"},
};

TEST(SetupStep, TheStoredAddressDecidesThePageTheTextsAndTheUpdateEntry) {
    for (const auto& c : kStarts) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        if (c.stored) program.store_address(*c.stored);
        ::testing::internal::CaptureStderr();
        auto started = program.start();
        std::string error_output = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        EXPECT_EQ(error_output, c.error_output);

        auto* window = program.window();
        ASSERT_NE(window, nullptr);
        if (c.navigation) {
            EXPECT_THAT(window->navigations, ElementsAre(*c.navigation));
        } else {
            EXPECT_TRUE(window->navigations.empty());
            EXPECT_EQ(window->url(), "vindora://localhost/setup.html");
        }
        if (c.granted) {
            // Granted once, before the window left the setup page.
            ASSERT_EQ(program.authority->added.size(), 1u);
            EXPECT_EQ(program.authority->added[0].identifier, "server-notifications");
            EXPECT_THAT(program.authority->added[0].remote_urls, ElementsAre(*c.granted));
            EXPECT_EQ(program.authority->added[0].navigations_before, 0u);
        } else {
            EXPECT_TRUE(program.authority->added.empty());
        }

        auto* tray = program.tray();
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->tooltip(), c.tooltip);
        EXPECT_EQ(program.handle().tray_by_id("main")->tooltip(), c.tooltip);
        EXPECT_THAT(menu_lines(*tray),
                    ElementsAreArray({"connected | " + c.status + " | off", std::string("---"),
                                      std::string("open | \u00d6ffnen | on"),
                                      std::string("change_server | Server-Adresse \u00e4ndern\u2026 | on"), c.update,
                                      std::string("---"), std::string("autostart | Mit Windows starten | on | [ ]"),
                                      std::string("---"), std::string("quit | Beenden | on")}));
    }
}

TEST(SetupStep, TheTrayIconShowsTheWindowIconAndOpensItsMenuOnlyOnTheRightButton) {
    FakeProgram program;
    ASSERT_TRUE(program.start());
    auto* tray = program.tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->spec().menu_on_left_click);
    EXPECT_EQ(tray->spec().icon.width, 1u);
    EXPECT_EQ(tray->spec().icon.height, 1u);
    EXPECT_THAT(std::vector<std::uint8_t>(tray->spec().icon.rgba.begin(), tray->spec().icon.rgba.end()),
                ElementsAreArray(shell::testing::kTestIconPixel));
}

TEST(SetupStep, RegistersTheSharedStateWithTheMenusOwnItems) {
    FakeProgram program;
    ASSERT_TRUE(program.start());
    auto app = program.handle();
    auto& items = get_tray_items(app);
    EXPECT_EQ(items.status_item.id(), "connected");
    EXPECT_EQ(items.update_item.id(), "update");
    // The registered items are the menu's: a change reaches the tray.
    ASSERT_TRUE(items.update_item.set_text("Update 1.9.0 installieren").ok());
    EXPECT_EQ(program.tray()->entry("update")->text, "Update 1.9.0 installieren");

    EXPECT_FALSE(get_update_flow(app).install_running.load());
    EXPECT_FALSE(get_update_flow(app).update_available.load());
    EXPECT_FALSE(get_pending_update(app).holds_offer());
    EXPECT_EQ(*get_last_check_notice(app).text.lock(), "");
}

TEST(SetupStep, TheAutostartEntryGivesTheCheckMark) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        bool checked;
    } cases[] = {
        {"no entry", [](const std::filesystem::path&) {}, false},
        {"an entry", write_autostart_entry, true},
        {"an entry switched off in the desktop's settings",
         [](const std::filesystem::path& path) {
             write_autostart_entry(path);
             std::ofstream(path, std::ios::app) << "Hidden=true\n";
         },
         false},
        // is_enabled fails: the entry cannot be read.
        {"an unreadable entry", [](const std::filesystem::path& path) { std::filesystem::create_directories(path); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        c.prepare(program.autostart_entry());
        ASSERT_TRUE(program.start());
        ASSERT_NE(program.tray(), nullptr);
        const auto* entry = program.tray()->entry("autostart");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, MenuEntry::Kind::check);
        EXPECT_EQ(entry->checked, c.checked);
        EXPECT_TRUE(entry->enabled);
    }
}

TEST(SetupStep, AConstructionErrorEndsTheStepWithTheShellsError) {
    {
        SCOPED_TRACE("window main");
        FakeProgram program;
        program.backend.fail_window = "the display went away";
        auto started = program.start();
        ASSERT_FALSE(started);
        EXPECT_STREQ(started.message(), "the display went away");
        EXPECT_EQ(program.tray(), nullptr);
        EXPECT_EQ(program.handle().try_state<TrayItems>(), nullptr) << "no later step ran";
    }
    {
        SCOPED_TRACE("the tray icon");
        FakeProgram program;
        program.store_address("https://tray-failure.example/");
        program.trays.fail_create = "no tray host";
        auto started = program.start();
        ASSERT_FALSE(started);
        EXPECT_STREQ(started.message(), "no tray host");
        EXPECT_EQ(program.handle().tray_by_id("main"), std::nullopt);
        // The status text stays as the menu was built: update_tray_status never ran.
        EXPECT_EQ(get_tray_items(program.handle()).status_item.text(), "Verbunden mit tray-failure.example");
    }
}

TEST(SetupStepDeathTest, StopsWithoutTheAutostartManagerOrTheWindowIcon) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(base::run_or_exit([] {
                    FakeProgram program;
                    (void)program.start({.autostart = false});
                }),
                ::testing::ExitedWithCode(base::kPanicExitCode),
                "state\\(\\) called before manage\\(\\) for vindora_shell::AutostartManager");
    EXPECT_EXIT(base::run_or_exit([] {
                    FakeProgram program;
                    program.edit_context = [](shell::Context& context) { context.default_window_icon.reset(); };
                    (void)program.start();
                }),
                ::testing::ExitedWithCode(base::kPanicExitCode), kNoWindowIcon.data());
}

}  // namespace
}  // namespace vindora::core
