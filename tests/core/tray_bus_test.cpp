// The tray menu and texts of the program on the real StatusNotifierItem tray,
// read back over D-Bus as a tray host reads them after every change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core/managed_state.hpp"
#include "core/tray_menu.hpp"
#include "core/tray_texts.hpp"
#include "platform/tray.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/test_context.hpp"
#include "support/private_session.hpp"
#include "support/tray_host.hpp"

namespace vindora::core {
namespace {

using test::iterate_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Items of tests that run at the same time never meet this test's host.
const test::PrivateSessionBus session_bus;

const std::uint8_t kPixel[] = {0x10, 0x20, 0x30, 0xff};

class TrayOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        host.own_watcher();
        auto built = shell::Builder().build(shell::testing::test_context(), backend, *tray_service);
        ASSERT_TRUE(built.ok()) << built.message();
        app.emplace(std::move(built).value());
        auto built_menu = build_tray_menu(handle(), tray_menu_rows(std::nullopt, false));
        ASSERT_TRUE(built_menu.ok()) << built_menu.message();
        menu.emplace(std::move(built_menu).value());
        register_managed_state(handle(), TrayItems{menu->status_item, menu->update_item});
        auto icon = handle().build_tray({.id = "main",
                                         .icon = base::RgbaImage{kPixel, 1, 1},
                                         .menu = menu->menu,
                                         .tooltip = tray_texts(std::nullopt).tooltip,
                                         .menu_on_left_click = false});
        ASSERT_TRUE(icon.ok()) << icon.message();
        ASSERT_TRUE(iterate_until([&] { return !host.registered.empty(); })) << "the icon never registered";
        host.listen("com.canonical.dbusmenu");
        host.listen("org.kde.StatusNotifierItem");
        (void)host.menu();  // the subscriptions are in place once a call went through
    }
    shell::ApplicationHandle handle() const { return app->handle(); }

    // Makes the change, then waits for signal and answers the arguments it came with.
    std::string after(const std::function<void()>& change, const std::string& signal) {
        host.signals.clear();
        host.signal_params.clear();
        change();
        auto arrived = [&] {
            for (std::size_t i = 0; i < host.signals.size(); ++i) {
                if (host.signals[i] == signal) return true;
            }
            return false;
        };
        EXPECT_TRUE(iterate_until(arrived)) << "no " << signal;
        for (std::size_t i = 0; i < host.signals.size(); ++i) {
            if (host.signals[i] == signal) return host.signal_params[i];
        }
        return {};
    }

    test::Host host;
    std::unique_ptr<platform::TrayService> tray_service = platform::make_tray_service();
    shell::fake::FakeBackend backend;
    std::optional<shell::Application> app;
    std::optional<TrayMenu> menu;
};

TEST_F(TrayOnTheBus, TheMenuAndTooltipAsTheyStart) {
    EXPECT_THAT(host.menu(),
                ElementsAre("1 Nicht verbunden off", "2 separator", "3 \u00d6ffnen on",
                            "4 Server-Adresse \u00e4ndern\u2026 on", "5 Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen on",
                            "6 separator", "7 Mit Windows starten on check=0", "8 separator", "9 Beenden on"));
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora \u2013 nicht verbunden', '')");
}

TEST_F(TrayOnTheBus, EachChangeIsAnnouncedAndReadBack) {
    // The connection texts.
    EXPECT_EQ(after([&] { update_tray_status(handle(), "https://Vindora.Example:8443/app"); }, "NewToolTip"), "()");
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora \u2013 vindora.example:8443', '')");
    EXPECT_THAT(host.signals, ::testing::Contains("ItemsPropertiesUpdated"));
    EXPECT_EQ(host.menu()[0], "1 Verbunden mit vindora.example:8443 off");

    // The update entry's text, then its enabled state.
    EXPECT_THAT(after([&] { ASSERT_TRUE(menu->update_item.set_text("Suche nach Updates\u2026").ok()); },
                      "ItemsPropertiesUpdated"),
                HasSubstr("(5, {'label': <'Suche nach Updates\u2026'>, 'enabled': <true>"));
    EXPECT_THAT(after([&] { ASSERT_TRUE(menu->update_item.set_enabled(false).ok()); }, "ItemsPropertiesUpdated"),
                HasSubstr("(5, {'label': <'Suche nach Updates\u2026'>, 'enabled': <false>"));
    EXPECT_EQ(host.menu()[4], "5 Suche nach Updates\u2026 off");

    // The autostart check mark, on and off.
    EXPECT_THAT(after([&] { ASSERT_TRUE(menu->autostart_item.set_checked(true).ok()); }, "ItemsPropertiesUpdated"),
                HasSubstr("'toggle-state': <1>"));
    EXPECT_EQ(host.menu()[6], "7 Mit Windows starten on check=1");
    EXPECT_THAT(after([&] { ASSERT_TRUE(menu->autostart_item.set_checked(false).ok()); }, "ItemsPropertiesUpdated"),
                HasSubstr("'toggle-state': <0>"));
    EXPECT_EQ(host.menu()[6], "7 Mit Windows starten on check=0");

    // Back to no server.
    (void)after([&] { update_tray_status(handle(), std::nullopt); }, "NewToolTip");
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora \u2013 nicht verbunden', '')");
    EXPECT_EQ(host.menu()[0], "1 Nicht verbunden off");
}

TEST_F(TrayOnTheBus, AChangeFromAnotherThreadReachesTheBusThroughTheMainThread) {
    bool done = false;
    base::Result<void> outcome;
    std::thread worker([&] {
        outcome = menu->update_item.set_text("Update 1.9.0 installieren");
        done = true;
    });
    ASSERT_TRUE(backend.run_until([&] { return done; }));
    worker.join();
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    ASSERT_TRUE(iterate_until([&] { return host.menu()[4] == "5 Update 1.9.0 installieren on"; }));
}

}  // namespace
}  // namespace vindora::core
