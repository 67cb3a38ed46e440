// The tray icon's menu entries and clicks, chosen as the user chooses them on
// the fake tray of the program's setup step.
#include "core/tray_menu_handlers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fatal.hpp"
#include "core/managed_state.hpp"
#include "program_on_fake.hpp"
#include "support/poison.hpp"

namespace vindora::core {
namespace {

using testing::FakeProgram;
using ::testing::ElementsAre;
using Op = shell::fake::FakeWindow::Op;
using shell::ButtonState;
using shell::MouseButton;
namespace tray_event = shell::tray_event;

class TrayMenuHandlers : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start() {
        ASSERT_TRUE(program.start());
        window = program.window();
        tray = program.tray();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(tray, nullptr);
    }
    // Hidden and minimized, as the user may have left it.
    void put_away() {
        window->visible = false;
        window->minimized = true;
        window->focused = false;
    }
    bool shown() const { return window->visible && !window->minimized && window->focused; }
    bool checked() const { return tray->entry("autostart")->checked; }

    FakeProgram program;
    shell::fake::FakeWindow* window = nullptr;
    shell::fake::FakeTray* tray = nullptr;
};

TEST_F(TrayMenuHandlers, OpenShowsTheWindowWithThePageItHad) {
    EXPECT_TRUE(window->request_close());
    EXPECT_FALSE(window->visible);
    put_away();
    tray->choose("open");
    EXPECT_TRUE(shown());
    EXPECT_TRUE(window->navigations.empty()) << "not reloaded";
}

TEST_F(TrayMenuHandlers, QuitEndsThroughTheNormalExitWithCodeZero) {
    tray->choose("quit");
    program.backend.run_until_idle();
    ASSERT_EQ(program.app->exit_code(), 0);
    EXPECT_EQ(program.app->finish(), 0);
    // The store that the setup step read is written on the way out.
    EXPECT_EQ(shell::testing::read_file(program.home.file("config.json")), "{}");
    EXPECT_EQ(program.tray(), nullptr) << "the exit removes the tray icon";
}

TEST_F(TrayMenuHandlers, ChangeServerLoadsTheSetupPageWithoutParametersAndShowsTheWindow) {
    struct Case {
        const char* name;
        bool hidden;
        bool navigation_fails;
    } cases[] = {{"visible", false, false}, {"hidden and minimized", true, false}, {"the load fails", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->fail.clear();
        window->navigations.clear();
        window->set_page_url("https://vindora.example/app/?desktop=1");
        if (c.hidden) put_away();
        if (c.navigation_fails) window->fail[Op::navigate] = "the page cannot be loaded";
        tray->choose("change_server");
        if (c.navigation_fails) {
            EXPECT_TRUE(window->navigations.empty());
        } else {
            EXPECT_THAT(window->navigations, ElementsAre("vindora://localhost/setup.html"));
        }
        EXPECT_TRUE(shown());
    }
}

TEST_F(TrayMenuHandlers, ChangeServerWithoutWindowMainDoesNothing) {
    ASSERT_TRUE(program.handle().get_webview_window("main")->close().ok());
    program.backend.run_until_idle();
    ASSERT_EQ(program.window(), nullptr);
    tray->choose("change_server");
    EXPECT_EQ(program.window(), nullptr);
}

TEST_F(TrayMenuHandlers, AutostartsCheckMarkFollowsWhatTheEntryBecameNotTheWish) {
    const auto entry = program.autostart_entry();
    ASSERT_FALSE(checked());

    tray->choose("autostart");
    EXPECT_TRUE(checked());
    EXPECT_NE(shell::testing::read_file(entry).find("Exec=\"/opt/vindora/vindora-desktop\"\n"), std::string::npos);

    tray->choose("autostart");
    EXPECT_FALSE(checked());
    EXPECT_FALSE(std::filesystem::exists(entry));

    tray->choose("autostart");
    ASSERT_TRUE(checked());
    // Now the entry cannot be read: that counts as off, so the click switches
    // it on, which fails as well, and the mark shows off.
    std::filesystem::remove(entry);
    std::filesystem::create_directories(entry);
    tray->choose("autostart");
    EXPECT_FALSE(checked());
    EXPECT_TRUE(std::filesystem::is_directory(entry));
    EXPECT_TRUE(tray->entry("autostart")->enabled);
}

TEST_F(TrayMenuHandlers, UnknownIdsDoNothing) {
    put_away();
    auto probe = program.handle().make_check_item("autostart", "Mit Windows starten", true, false);
    ASSERT_TRUE(probe.ok());
    for (const char* id : {"connected", "Open", "QUIT", "open ", "", "settings"}) {
        handle_tray_menu_event(*probe, program.handle(), id);
        program.backend.run_until_idle();
        EXPECT_FALSE(window->visible) << id;
        EXPECT_TRUE(window->navigations.empty()) << id;
        EXPECT_FALSE(probe->is_checked()) << id;
        EXPECT_FALSE(std::filesystem::exists(program.autostart_entry())) << id;
        EXPECT_FALSE(program.app->exit_code().has_value()) << id;
    }
}

TEST_F(TrayMenuHandlers, OnlyTheLeftButtonGoingUpShowsTheWindow) {
    struct Case {
        const char* name;
        shell::TrayIconEvent event;
        bool shows;
    } cases[] = {
        {"left up", tray_event::Click{MouseButton::left, ButtonState::up}, true},
        {"left down", tray_event::Click{MouseButton::left, ButtonState::down}, false},
        {"right up", tray_event::Click{MouseButton::right, ButtonState::up}, false},
        {"right down", tray_event::Click{MouseButton::right, ButtonState::down}, false},
        {"middle up", tray_event::Click{MouseButton::middle, ButtonState::up}, false},
        {"double click", tray_event::DoubleClick{MouseButton::left}, false},
        {"enter", tray_event::Enter{}, false},
        {"move", tray_event::Move{}, false},
        {"leave", tray_event::Leave{}, false},
    };
    for (const auto& c : cases) {
        put_away();
        tray->icon_event(c.event);
        EXPECT_EQ(shown(), c.shows) << c.name;
    }
    EXPECT_TRUE(window->navigations.empty());
}

TEST(SetupPageUrl, IsTheEmbeddedSetupPageWithoutParameters) {
    FakeProgram program;
    ASSERT_TRUE(program.start());
    auto url = setup_page_url(program.handle());
    EXPECT_EQ(url.href(), "vindora://localhost/setup.html");
    EXPECT_EQ(url.href(), program.window()->spec().url) << "the page window main starts on";
}

TEST(SetupPageUrlDeathTest, AnOriginThatDoesNotParseStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(base::run_or_exit([] {
                    FakeProgram program;
                    program.backend.origin = "vindora://local host";
                    (void)program.start();
                    program.tray()->choose("change_server");
                }),
                ::testing::ExitedWithCode(base::kPanicExitCode), "setup_page_url: feste Adresse muss gueltig sein");
}

using test::poison;

TEST(UpdateEntry, AsksForAPlainCheckOrOneThatInstallsAtOnce) {
    struct Case {
        const char* name;
        bool install_running;
        bool offer;
        bool poisoned;
        bool update_available;
        bool stored;
        std::optional<bool> install_when_found;  // no check at all when empty
        bool offer_after;
    } cases[] = {
        {"an install runs", true, true, false, true, true, std::nullopt, true},
        {"an offer is pending", false, true, false, false, true, true, false},
        {"an offer is pending, no address", false, true, false, true, false, std::nullopt, false},
        {"the last check offered", false, false, false, true, true, true, false},
        {"nothing offered", false, false, false, false, true, false, false},
        {"no address", false, false, false, true, false, std::nullopt, false},
        {"poisoned, nothing offered", false, true, true, false, true, false, true},
        {"poisoned, the last check offered", false, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        if (c.stored) program.store_address("https://update.example/app//");
        ASSERT_TRUE(program.start());
        auto app = program.handle();
        auto& pending = get_pending_update(app);
        if (c.offer) pending.replace(UpdateOffer{nullptr, "Update 1.9.0 installieren"});
        if (c.poisoned) poison(pending.offer);
        get_update_flow(app).install_running = c.install_running;
        get_update_flow(app).update_available = c.update_available;

        auto request = take_update_check_request(app);
        ASSERT_EQ(request.has_value(), c.install_when_found.has_value());
        if (request) {
            EXPECT_EQ(request->address, "https://update.example/app//") << "the stored text as it is";
            EXPECT_EQ(request->install_when_found, *c.install_when_found);
        }
        EXPECT_EQ(pending.offer.lock()->has_value(), c.offer_after);
        EXPECT_EQ(get_update_flow(app).update_available.load(), c.update_available) << "read, never written";
    }
}

TEST_F(TrayMenuHandlers, TheUpdateEntryTakesAPendingOfferOutUnlessAnInstallRuns) {
    auto app = program.handle();
    auto& pending = get_pending_update(app);
    const auto* entry = tray->entry("update");
    ASSERT_TRUE(entry->enabled) << "no address stored: the entry offers a check";

    get_update_flow(app).install_running = true;
    pending.replace(UpdateOffer{nullptr, "Update 1.9.0 installieren"});
    tray->choose("update");
    EXPECT_TRUE(pending.holds_offer());

    get_update_flow(app).install_running = false;
    tray->choose("update");
    EXPECT_FALSE(pending.holds_offer()) << "taken out, and without an address nothing else happens";
    EXPECT_EQ(tray->entry("update")->text, "Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen");
    EXPECT_TRUE(tray->entry("update")->enabled);
}

}  // namespace
}  // namespace vindora::core
