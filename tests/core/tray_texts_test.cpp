#include "core/tray_texts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/fatal.hpp"
#include "base/url/uts46.hpp"
#include "core/managed_state.hpp"
#include "core/tray_menu.hpp"
#include "shell/running_app.hpp"

namespace vindora::core {
namespace {

using ::testing::ElementsAre;
using Kind = TrayMenuRow::Kind;

TEST(TrayTexts, NameTheHostWithANonDefaultPortOrSayNotConnected) {
    struct Case {
        std::optional<std::string> address;
        std::string host;  // empty: not connected
    } cases[] = {
        {"https://192.0.2.10/", "192.0.2.10"},
        {"https://192.0.2.10:443/a/longer/path?q=1#frag", "192.0.2.10"},
        {"http://192.0.2.10:8080", "192.0.2.10:8080"},
        {"http://192.0.2.10:80/", "192.0.2.10"},
        {"https://192.0.2.10:80/", "192.0.2.10:80"},
        {"http://[2001:db8::5]:3000/", "[2001:db8::5]:3000"},
        {"https://VINDORA.Example.COM/App", "vindora.example.com"},
        {"https://bücher.example/", "xn--bcher-kva.example"},
        {"https://user:secret@vindora.example:8443/", "vindora.example:8443"},
        {"  https://vindora.example/  ", "vindora.example"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"vindora-custom://host:77/x", "host:77"},
        {std::nullopt, ""},
        {"", ""},
        {"zwei Wörter", ""},
        {"mailto:team@vindora.example", ""},
        {"file:///tmp/config.json", ""},
        {"https://", ""},
    };
    for (const auto& c : cases) {
        auto texts = tray_texts(c.address);
        std::string shown = c.address.value_or("<none>");
        // Without UTS #46 (Windows without icu.dll, as under Wine) a Unicode
        // host is an invalid domain: no server.
        bool ascii = std::all_of(shown.begin(), shown.end(), [](unsigned char b) { return b < 0x80; });
        std::string host = ascii || base::url::uts46_available() ? c.host : "";
        if (host.empty()) {
            EXPECT_EQ(texts.tooltip, "Vindora \u2013 nicht verbunden") << shown;
            EXPECT_EQ(texts.status, "Nicht verbunden") << shown;
        } else {
            EXPECT_EQ(texts.tooltip, "Vindora \u2013 " + host) << shown;
            EXPECT_EQ(texts.status, "Verbunden mit " + host) << shown;
        }
    }
}

// One line per row: "id text on|off [check=0|1]", separators as "-".
std::vector<std::string> describe(const std::vector<TrayMenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        if (row.kind == Kind::separator) {
            out.push_back("-");
            continue;
        }
        std::string line = row.id + " " + row.text + (row.enabled ? " on" : " off");
        if (row.kind == Kind::check) line += row.checked ? " check=1" : " check=0";
        out.push_back(line);
    }
    return out;
}

TEST(TrayMenuRows, NineRowsWhoseUpdateEntryAndMarkFollowTheStart) {
    EXPECT_THAT(describe(tray_menu_rows(std::nullopt, false)),
                ElementsAre("connected Nicht verbunden off", "-", "open \u00d6ffnen on",
                            "change_server Server-Adresse \u00e4ndern\u2026 on",
                            "update Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen on", "-",
                            "autostart Mit Windows starten on check=0", "-", "quit Beenden on"));
    EXPECT_THAT(describe(tray_menu_rows("https://vindora.example:8443/", true)),
                ElementsAre("connected Verbunden mit vindora.example:8443 off", "-", "open \u00d6ffnen on",
                            "change_server Server-Adresse \u00e4ndern\u2026 on",
                            "update Suche nach Updates\u2026 off", "-", "autostart Mit Windows starten on check=1", "-",
                            "quit Beenden on"));
    // A stored text that is no address still starts a check, as any stored one.
    auto rows = tray_menu_rows("zwei Wörter", false);
    EXPECT_EQ(describe(rows)[0], "connected Nicht verbunden off");
    EXPECT_EQ(describe(rows)[4], "update Suche nach Updates\u2026 off");
}

class TrayOnFakeBackend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(running.start()); }
    shell::ApplicationHandle handle() const { return running.handle(); }

    // The menu and icon as the start builds them, TrayItems registered.
    void build_tray(bool with_icon = true) {
        auto menu = build_tray_menu(handle(), tray_menu_rows(std::nullopt, true));
        ASSERT_TRUE(menu.ok()) << menu.message();
        register_managed_state(handle(), TrayItems{menu->status_item, menu->update_item});
        if (!with_icon) return;
        auto icon = handle().build_tray({.id = "main", .menu = menu->menu, .tooltip = tray_texts(std::nullopt).tooltip});
        ASSERT_TRUE(icon.ok()) << icon.message();
    }

    shell::testing::RunningApp running;
    shell::fake::FakeTrayService& trays = running.trays;
};

TEST_F(TrayOnFakeBackend, TheBuiltMenuShowsTheRowsAndKeepsTheChangingItems) {
    auto menu = build_tray_menu(handle(), tray_menu_rows("http://192.0.2.10:8080", false));
    ASSERT_TRUE(menu.ok()) << menu.message();
    ASSERT_EQ(menu->menu.entries().size(), 9u);
    std::vector<std::string> ids;
    for (const auto& entry : menu->menu.entries()) ids.push_back(entry.item ? entry.item->id() : "-");
    EXPECT_THAT(ids, ElementsAre("connected", "-", "open", "change_server", "update", "-", "autostart", "-", "quit"));
    EXPECT_EQ(menu->status_item.text(), "Verbunden mit 192.0.2.10:8080");
    EXPECT_FALSE(menu->status_item.is_enabled());
    EXPECT_EQ(menu->update_item.text(), "Suche nach Updates\u2026");
    EXPECT_FALSE(menu->update_item.is_enabled());
    EXPECT_TRUE(menu->autostart_item.is_check());
    EXPECT_FALSE(menu->autostart_item.is_checked());

    // Without the items that others keep there is no menu.
    auto rows = tray_menu_rows(std::nullopt, false);
    rows.erase(rows.begin() + 4);
    EXPECT_FALSE(build_tray_menu(handle(), rows).ok());
}

TEST_F(TrayOnFakeBackend, UpdateTrayStatusSetsTooltipAndStatusItem) {
    build_tray();
    auto* tray = trays.tray("main");
    ASSERT_NE(tray, nullptr);
    update_tray_status(handle(), "https://Vindora.Example/app");
    EXPECT_EQ(tray->tooltip(), "Vindora \u2013 vindora.example");
    EXPECT_EQ(tray->entry("connected")->text, "Verbunden mit vindora.example");
    EXPECT_FALSE(tray->entry("connected")->enabled);

    update_tray_status(handle(), std::nullopt);
    EXPECT_EQ(tray->tooltip(), "Vindora \u2013 nicht verbunden");
    EXPECT_EQ(tray->entry("connected")->text, "Nicht verbunden");

    // A failed tooltip is dropped; the status item is still set.
    tray->fail[shell::fake::FakeTray::Op::set_tooltip] = "no tooltip";
    update_tray_status(handle(), "http://192.0.2.10:8080");
    EXPECT_EQ(tray->tooltip(), "Vindora \u2013 nicht verbunden");
    EXPECT_EQ(tray->entry("connected")->text, "Verbunden mit 192.0.2.10:8080");
    tray->fail.clear();
    tray->fail[shell::fake::FakeTray::Op::update_item] = "no item";
    update_tray_status(handle(), "https://192.0.2.10/");
    EXPECT_EQ(tray->tooltip(), "Vindora \u2013 192.0.2.10");
}

TEST_F(TrayOnFakeBackend, WithoutAnIconOnlyTheStatusItemChanges) {
    build_tray(/*with_icon=*/false);
    update_tray_status(handle(), "https://192.0.2.10/");
    EXPECT_EQ(get_tray_items(handle()).status_item.text(), "Verbunden mit 192.0.2.10");
    EXPECT_FALSE(handle().tray_by_id("main").has_value());
}

TEST_F(TrayOnFakeBackend, WithoutTrayItemsTheProgramStops) {
    try {
        update_tray_status(handle(), "https://192.0.2.10/");
        ADD_FAILURE() << "no stop";
    } catch (const base::Panic& panic) {
        EXPECT_STREQ(panic.what(), "state() called before manage() for vindora_desktop_lib::TrayItems");
    }
}

}  // namespace
}  // namespace vindora::core
