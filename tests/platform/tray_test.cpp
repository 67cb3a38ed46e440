// The tray icon on the session bus, driven the way a tray host drives it.

#include "platform/tray.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/private_session.hpp"
#include "support/tray_host.hpp"

namespace vindora::platform {
namespace {

using namespace std::chrono_literals;
using test::Host;
using test::iterate_until;
using ::testing::ElementsAre;

// Items of tests that run at the same time never meet this test's host.
const test::PrivateSessionBus session_bus;

// The system's tray service is the StatusNotifierItem one on Linux.
std::unique_ptr<NativeTray> make_tray(const TraySpec& spec, TraySink& sink) {
    // A failed creation is reported through EXPECT_TRUE without aborting the test, and the caller
    // then gets a null tray.
    auto tray = make_tray_service()->create_tray(spec, sink);
    EXPECT_TRUE(tray.ok()) << tray.message();
    return tray ? std::move(tray).value() : nullptr;
}

// Keeps menu item ids and icon events in arrival order; tests poll these vectors through
// iterate_until while the bus delivers calls.
struct RecordingTraySink : TraySink {
    std::vector<std::string> items;
    std::vector<TrayIconEvent> icon_events;
    void on_menu_item(const std::string& id) override { items.push_back(id); }
    void on_icon_event(const TrayIconEvent& event) override { icon_events.push_back(event); }
};

// Two pixels: opaque red, half-transparent blue.
const std::uint8_t kPixels[] = {0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x80};

// Four entries: an enabled item, a separator, a checked check item whose label holds an
// underscore, and a disabled item. The host sees them with ids 1 to 4 in this order.
TraySpec spec() {
    TraySpec s;
    s.id = "main";
    s.icon = base::RgbaImage{kPixels, 2, 1};
    s.tooltip = "Vindora";
    s.menu = {
        {MenuEntry::Kind::item, "show", "Fenster anzeigen", true, false},
        {MenuEntry::Kind::separator, "", "", false, false},
        {MenuEntry::Kind::check, "autostart", "Mit dem System_starten", true, true},
        {MenuEntry::Kind::item, "status", "Kein Update", false, false},
    };
    return s;
}

// The tray is created before the host owns the watcher, so registration must happen once a watcher
// appears later, not only at creation.
TEST(StatusNotifierTray, RegistersWithAWatcherThatAppearsLater) {
    RecordingTraySink sink;
    auto tray = make_tray(spec(), sink);
    Host host;
    host.own_watcher();
    ASSERT_TRUE(iterate_until([&] { return !host.registered.empty(); })) << "the item never registered";
    EXPECT_THAT(host.registered[0].service, ::testing::StartsWith("org.kde.StatusNotifierItem-"));

    // Property values come back in GVariant text form, strings in single quotes.
    EXPECT_EQ(host.property_text("Id"), "'main'");
    EXPECT_EQ(host.property_text("Status"), "'Active'");
    EXPECT_EQ(host.property_text("ItemIsMenu"), "false");
    EXPECT_EQ(host.property_text("Menu"), "'/MenuBar'");
    // The tooltip fills only the title field of the (icon name, pixmaps, title, text) tuple.
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora', '')");
    // ARGB, most significant byte first.
    EXPECT_EQ(host.property_text("IconPixmap"), "[(2, 1, [0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff])]");
}

TEST(StatusNotifierTray, MenuClicksAndIconActivationReachTheSink) {
    Host host;
    host.own_watcher();
    RecordingTraySink sink;
    auto tray = make_tray(spec(), sink);
    ASSERT_TRUE(iterate_until([&] { return !host.registered.empty(); })) << "the item never registered";

    // The single underscore in the label is doubled, since dbusmenu reads a lone underscore as a
    // mnemonic marker. The disabled item shows "off" and the checked item "check=1".
    EXPECT_THAT(host.menu(), ElementsAre("1 Fenster anzeigen on", "2 separator", "3 Mit dem System__starten on check=1",
                                         "4 Kein Update off"));
    // Enabled items only; separators and unknown events do nothing.
    for (int id : {1, 2, 4, 3}) host.click(id);
    // Of the clicks on 1, 2, 4 and 3, only 1 and 3 are enabled, non-separator entries. So exactly
    // two ids arrive, in click order.
    ASSERT_TRUE(iterate_until([&] { return sink.items.size() == 2; }));
    EXPECT_THAT(sink.items, ElementsAre("show", "autostart"));
    // An id that is not in the menu gets an error reply.
    host.click(99);
    EXPECT_FALSE(host.last_error.empty());

    // Activate maps to left, ContextMenu to right and SecondaryActivate to middle. Each arrives as
    // one Click in the up state.
    host.item_method("Activate");
    host.item_method("ContextMenu");
    host.item_method("SecondaryActivate");
    ASSERT_TRUE(iterate_until([&] { return sink.icon_events.size() == 3; }));
    std::vector<MouseButton> buttons;
    for (const auto& event : sink.icon_events) {
        const auto* click = std::get_if<tray_event::Click>(&event);
        ASSERT_NE(click, nullptr);
        EXPECT_EQ(click->state, ButtonState::up);
        buttons.push_back(click->button);
    }
    EXPECT_THAT(buttons, ElementsAre(MouseButton::left, MouseButton::right, MouseButton::middle));
}

TEST(StatusNotifierTray, ChangesAreAnnouncedAndShown) {
    Host host;
    host.own_watcher();
    RecordingTraySink sink;
    auto tray = make_tray(spec(), sink);
    ASSERT_TRUE(iterate_until([&] { return !host.registered.empty(); }));
    host.listen("com.canonical.dbusmenu");
    host.listen("org.kde.StatusNotifierItem");
    (void)host.menu();  // the subscriptions are in place once a call went through

    // Item 4 was disabled in the spec; this update enables it and changes its label.
    ASSERT_TRUE(tray->update_item({MenuEntry::Kind::item, "status", "Update 1.9.0 installieren", true, false}).ok());
    ASSERT_TRUE(tray->set_tooltip("Vindora – verbunden").ok());
    // This waits for at least four signals, then requires the three names among them, allowing
    // repeats or extra signals.
    ASSERT_TRUE(iterate_until([&] { return host.signals.size() >= 4; }));
    EXPECT_THAT(host.signals, ::testing::IsSupersetOf({"ItemsPropertiesUpdated", "LayoutUpdated", "NewToolTip"}));
    EXPECT_EQ(host.menu().back(), "4 Update 1.9.0 installieren on");
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora – verbunden', '')");
    // The click now reaches the sink because the update enabled the item.
    host.click(4);
    ASSERT_TRUE(iterate_until([&] { return sink.items.size() == 1; }));
    EXPECT_EQ(sink.items[0], "status");

    // An id absent from the menu is rejected rather than added.
    EXPECT_FALSE(tray->update_item({MenuEntry::Kind::item, "nope", "x", true, false}).ok());
}

TEST(StatusNotifierTray, GoesAwayWithItsObject) {
    Host host;
    host.own_watcher();
    RecordingTraySink sink;
    auto tray = make_tray(spec(), sink);
    ASSERT_TRUE(iterate_until([&] { return !host.registered.empty(); }));
    // Destroying the tray takes its menu object off the bus. A later GetLayout on /MenuBar (parent
    // 0, depth -1, no property names) therefore gets an error instead of a reply.
    tray.reset();
    GVariant* reply = host.call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_EQ(reply, nullptr);
    EXPECT_FALSE(host.last_error.empty());
}

}  // namespace
}  // namespace vindora::platform
