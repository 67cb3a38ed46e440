// The notification-area icon under Wine on a display, where Wine's explorer
// keeps the taskbar's icons. The test plays the shell's side: it asks the
// notification area whether the icon is there, delivers the callback messages
// the shell sends to the tray's window, and drives the real popup menu with
// keys from inside its loop.
#include "platform/tray.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/win32/icon_image.hpp"
#include "platform/win32/tray_win32.hpp"
#include "platform/win32/utf16.hpp"
#include "tray_shell.hpp"

namespace vindora::platform::win32 {
namespace {

// Keeps menu choices and icon events in the order they arrive. on_choice runs after the id is
// stored, so a test can act from inside the tray's own choice callback.
struct RecordingSink final : TraySink {
    std::vector<std::string> chosen;
    std::vector<TrayIconEvent> events;
    std::function<void()> on_choice;
    void on_menu_item(const std::string& id) override {
        chosen.push_back(id);
        if (on_choice) on_choice();
    }
    void on_icon_event(const TrayIconEvent& event) override { events.push_back(event); }
};

// Turns an event into a short string so whole sequences compare as string vectors. Any alternative
// other than Click, DoubleClick, Enter and Move is described as "leave".
std::string describe(const TrayIconEvent& event) {
    auto button = [](MouseButton b) {
        // Any button that is neither left nor right is described as "middle".
        return b == MouseButton::left ? std::string("left") : b == MouseButton::right ? "right" : "middle";
    };
    if (auto* click = std::get_if<tray_event::Click>(&event)) {
        return "click " + button(click->button) + (click->state == ButtonState::up ? " up" : " down");
    }
    if (auto* twice = std::get_if<tray_event::DoubleClick>(&event)) return "double " + button(twice->button);
    if (std::holds_alternative<tray_event::Enter>(event)) return "enter";
    if (std::holds_alternative<tray_event::Move>(event)) return "move";
    return "leave";
}

std::vector<std::string> described(const std::vector<TrayIconEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

// Removes the icon from the notification area behind the tray's back, the way a restarted taskbar
// loses it. The ASSERT only returns from this helper.
void remove_icon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconNumber;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
}

// A 2×2 image, four RGBA bytes per pixel, row by row. The alphas 255, 128, 0 and 200 make a
// conversion show whether it keeps partial transparency.
constexpr std::array<std::uint8_t, 16> kPixels = {
    255, 0,   0,   255,  // red, opaque
    0,   255, 0,   128,  // green, half
    0,   0,   255, 0,    // blue, clear
    10,  20,  30,  200,
};

// Seven entries. The fourth field is the enabled flag and the fifth the check mark, as the
// expected menus in TheMenuShowsTheEntriesAndTheirChanges show: the status line comes out grayed
// and autostart checked. "Fish & Chips" exercises ampersand escaping. With menu_on_left_click
// false, only the context-menu callback opens the menu.
TraySpec sample_spec() {
    TraySpec spec;
    spec.id = "main";
    spec.icon = base::RgbaImage{kPixels, 2, 2};
    spec.tooltip = "Vindora – nicht verbunden";
    spec.menu_on_left_click = false;
    spec.menu = {
        {MenuEntry::Kind::item, "connected", "Nicht verbunden", false, false},
        {MenuEntry::Kind::separator, "", "", true, false},
        {MenuEntry::Kind::item, "open", "Öffnen", true, false},
        {MenuEntry::Kind::item, "change_server", "Server-Adresse ändern…", true, false},
        {MenuEntry::Kind::check, "autostart", "Mit Windows starten", true, true},
        {MenuEntry::Kind::separator, "", "", true, false},
        {MenuEntry::Kind::item, "quit", "Fish & Chips", true, false},
    };
    return spec;
}

// Presses that choose the n-th entry that is no separator, counted from 1.
std::vector<UINT> choose(int n) {
    // Separators are skipped when counting. For example, choose(2) gives Down, Down, Return: the
    // first Down lands on "connected", the second on "open", and Return picks it.
    std::vector<UINT> keys(static_cast<std::size_t>(n), VK_DOWN);
    keys.push_back(VK_RETURN);
    return keys;
}

// Each test gets a fresh service and tray. SetUp requires exactly one tray window on this thread,
// so window_ is the one just made.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = make_tray_service();
        auto made = service_->create_tray(sample_spec(), sink_);
        ASSERT_TRUE(made) << made.message();
        tray_ = std::move(made).value();
        auto windows = tray_windows();
        ASSERT_EQ(windows.size(), 1u);
        window_ = windows.front();
    }

    // Members are destroyed in reverse order: tray_ goes before sink_ and service_, so the tray
    // never outlives the sink it reports to.
    std::unique_ptr<TrayService> service_;
    RecordingSink sink_;
    std::unique_ptr<NativeTray> tray_;
    HWND window_ = nullptr;
};

TEST_F(TrayTest, TheIconIsInTheNotificationAreaUntilTheTrayIsDropped) {
    EXPECT_TRUE(icon_shown(window_));
    EXPECT_FALSE(IsWindowVisible(window_));

    // A second icon has a window and an icon of its own; dropping it leaves the first.
    RecordingSink other_sink;
    auto made = service_->create_tray(sample_spec(), other_sink);
    ASSERT_TRUE(made) << made.message();
    auto other = std::move(made).value();
    auto windows = tray_windows();
    ASSERT_EQ(windows.size(), 2u);
    // Window enumeration order is not fixed, so the new window is whichever one is not window_.
    HWND other_window = windows[0] == window_ ? windows[1] : windows[0];
    EXPECT_TRUE(icon_shown(other_window));
    // Dropping the second tray must remove its icon and destroy its window, while the first tray's
    // icon stays.
    other.reset();
    EXPECT_FALSE(icon_shown(other_window));
    EXPECT_FALSE(IsWindow(other_window));
    EXPECT_TRUE(icon_shown(window_));

    tray_.reset();
    EXPECT_FALSE(icon_shown(window_));
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(TrayTest, ARestartedTaskbarGetsTheIconBackWithTheLatestTooltip) {
    // The tooltip change succeeds while the notification area still holds the icon. After
    // remove_icon the same kind of change is refused.
    ASSERT_TRUE(tray_->set_tooltip("Vindora – 192.0.2.10"));
    remove_icon(window_);
    // The notification area lost it: a change is refused and said so.
    EXPECT_FALSE(tray_->set_tooltip("Vindora – 192.0.2.10:8080"));

    // TaskbarCreated is the registered message the shell broadcasts when a taskbar starts. On it
    // the tray adds its icon again, after which changes succeed.
    SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_shown(window_));
    EXPECT_TRUE(tray_->set_tooltip("Vindora – nicht verbunden"));
}

TEST_F(TrayTest, ATaskbarMessageWhileTheIconIsThereKeepsItInTheTraysHands) {
    // Windows sends it on a change of the display's scale too, when the icon is still there.
    SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // Here the message arrives while the icon is present. It must still be there afterwards, and
    // the tray must go on treating it as its own.
    EXPECT_TRUE(icon_shown(window_));
    EXPECT_TRUE(tray_->set_tooltip("Vindora – 192.0.2.10"));
    // The tray still counts the icon as its own: it changes it, and so hears
    // when the notification area no longer has it.
    remove_icon(window_);
    EXPECT_FALSE(tray_->set_tooltip("Vindora – nicht verbunden"));
}

TEST_F(TrayTest, CallbacksBecomeIconEvents) {
    struct Case {
        UINT event;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, {"click left down"}},
        {WM_LBUTTONUP, {"click left up"}},
        {WM_RBUTTONDOWN, {"click right down"}},
        {WM_RBUTTONUP, {"click right up"}},
        {WM_MBUTTONDOWN, {"click middle down"}},
        {WM_MBUTTONUP, {"click middle up"}},
        {WM_LBUTTONDBLCLK, {"double left"}},
        {WM_RBUTTONDBLCLK, {"double right"}},
        {WM_MBUTTONDBLCLK, {"double middle"}},
        // Enter or space on the focused icon activates it like the left button.
        {NIN_KEYSELECT, {"click left up"}},
        // The selection that follows the left button's release is no second click.
        {NIN_SELECT, {}},
        {NIN_BALLOONSHOW, {}},
        {NIN_POPUPOPEN, {}},
    };
    // Each case starts from an empty event list and delivers a single callback, so each
    // expectation covers that callback alone.
    for (const auto& c : cases) {
        sink_.events.clear();
        deliver(window_, c.event);
        EXPECT_EQ(described(sink_.events), c.expected) << "event " << c.event;
    }
    // None of these callbacks chose a menu entry.
    EXPECT_TRUE(sink_.chosen.empty());
}

TEST_F(TrayTest, ThePointerEntersMovesAndLeaves) {
    // The real pointer is placed where the callbacks say the icon is, so the tray's own check
    // finds it over the icon and reports no leave yet.
    ASSERT_TRUE(SetCursorPos(640, 780));
    deliver(window_, WM_MOUSEMOVE, 640, 780);
    deliver(window_, WM_MOUSEMOVE, 641, 780);
    EXPECT_EQ(described(sink_.events), (std::vector<std::string>{"enter", "move"}));

    // The shell never says the pointer left: the tray looks for it.
    ASSERT_TRUE(SetCursorPos(20, 20));
    // The leave is noticed only while this thread dispatches messages. This loop pumps for up to
    // 200 rounds of 50 ms, about 10 s, until a third event arrives.
    for (int round = 0; round < 200 && sink_.events.size() < 3; ++round) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    EXPECT_EQ(described(sink_.events), (std::vector<std::string>{"enter", "move", "leave"}));

    // Back over the icon, it enters anew.
    deliver(window_, WM_MOUSEMOVE, 640, 780);
    // After a leave, the next move over the icon counts as an enter again, not a move.
    EXPECT_EQ(describe(sink_.events.back()), "enter");
}

TEST_F(TrayTest, TheMenuShowsTheEntriesAndTheirChanges) {
    // How the shown menu should read. The disabled status line is grayed and autostart is checked.
    // The single & appears doubled, so the menu draws it literally.
    const std::vector<ShownEntry> initial = {
        {false, L"Nicht verbunden", true, false},
        {true, L"", false, false},
        {false, L"Öffnen", false, false},
        {false, L"Server-Adresse ändern…", false, false},
        {false, L"Mit Windows starten", false, true},
        {true, L"", false, false},
        {false, L"Fish && Chips", false, false},
    };
    // Escape lets the driver read the menu and close it without choosing anything.
    MenuDriver first{{VK_ESCAPE}};
    first.run(window_, WM_CONTEXTMENU);
    ASSERT_TRUE(first.shown) << "no popup menu appeared";
    EXPECT_EQ(*first.shown, initial);

    // update_item finds an entry by its id and replaces its text, enabled state and check mark.
    ASSERT_TRUE(tray_->update_item({MenuEntry::Kind::item, "connected", "Verbunden mit 192.0.2.10", false, false}));
    ASSERT_TRUE(tray_->update_item({MenuEntry::Kind::check, "autostart", "Mit Windows starten", true, false}));
    ASSERT_TRUE(tray_->update_item({MenuEntry::Kind::item, "open", "Öffnen", false, false}));
    // An id the menu does not hold is refused, with a message that names the id.
    auto unknown = tray_->update_item({MenuEntry::Kind::item, "update", "Suche nach Updates…", true, false});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.message(), "no menu item update");

    // Only the three entries changed above differ from the initial menu: indices 0, 4 and 2.
    auto changed = initial;
    changed[0].text = L"Verbunden mit 192.0.2.10";
    changed[4].checked = false;
    changed[2].grayed = true;
    MenuDriver second{{VK_ESCAPE}};
    second.run(window_, WM_CONTEXTMENU);
    ASSERT_TRUE(second.shown) << "no popup menu appeared";
    EXPECT_EQ(*second.shown, changed);
    EXPECT_TRUE(sink_.chosen.empty());
}

TEST_F(TrayTest, ChoosingAnEntryReportsItsId) {
    struct Case {
        std::vector<UINT> keys;
        std::vector<std::string> expected;
    };
    // Entries that are no separator: connected (disabled), open, change_server, autostart, quit.
    const Case cases[] = {
        {choose(2), {"open"}},
        {choose(3), {"change_server"}},
        {choose(4), {"autostart"}},
        {choose(5), {"quit"}},
        {choose(1), {}},  // the disabled status line
        {{VK_ESCAPE}, {}},
    };
    // Each case opens a fresh menu, and the choice is reported only after the menu has closed.
    for (const auto& c : cases) {
        sink_.chosen.clear();
        MenuDriver driver{c.keys};
        driver.run(window_, WM_CONTEXTMENU);
        ASSERT_TRUE(driver.shown) << "no popup menu appeared";
        EXPECT_EQ(sink_.chosen, c.expected) << c.keys.size() << " keys";
    }
    // The menu's choices are no icon events.
    EXPECT_TRUE(sink_.events.empty());
}

TEST_F(TrayTest, ASinkThatDropsTheTrayOnAChoiceLeavesNothingBehind) {
    // The tray is dropped from inside its own choice callback. Its window and its icon must both
    // be gone once the menu returns.
    sink_.on_choice = [this] { tray_.reset(); };
    MenuDriver driver{choose(5)};
    driver.run(window_, WM_CONTEXTMENU);
    EXPECT_EQ(sink_.chosen, (std::vector<std::string>{"quit"}));
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_FALSE(icon_shown(window_));
}

TEST_F(TrayTest, DroppingTheTrayWhileItsMenuIsOpenEndsTheMenu) {
    // This driver sends no keys. The menu can end only because while_shown drops the tray;
    // otherwise the driver gives up after 500 ticks and the test fails.
    MenuDriver driver;
    driver.while_shown = [this] { tray_.reset(); };
    driver.run(window_, WM_CONTEXTMENU);
    ASSERT_TRUE(driver.shown) << "no popup menu appeared";
    EXPECT_TRUE(sink_.chosen.empty());
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_FALSE(icon_shown(window_));
}

TEST(TrayMenuOnLeftClick, TheLeftButtonOpensTheMenuOnlyWhenAsked) {
    // In both runs, the left button's release is reported as a click. The menu opens only when
    // on_left is true, and then choose(2) picks "open". Without a menu, run returns as soon as the
    // callback is handled.
    for (bool on_left : {false, true}) {
        auto service = make_tray_service();
        RecordingSink sink;
        TraySpec spec = sample_spec();
        spec.menu_on_left_click = on_left;
        auto tray = service->create_tray(spec, sink);
        ASSERT_TRUE(tray) << tray.message();
        auto windows = tray_windows();
        ASSERT_EQ(windows.size(), 1u);

        MenuDriver driver{choose(2)};
        driver.run(windows.front(), WM_LBUTTONUP);
        EXPECT_EQ(driver.shown.has_value(), on_left);
        EXPECT_EQ(described(sink.events), (std::vector<std::string>{"click left up"}));
        EXPECT_EQ(sink.chosen, on_left ? std::vector<std::string>{"open"} : std::vector<std::string>{});
    }
}

TEST(TrayTexts, TooltipsAreCutToTheFieldWithoutSplittingACharacter) {
    // The tip field holds 128 UTF-16 units, including the terminating NUL, so at most 127
    // characters of text fit.
    const std::wstring a127(127, L'a');
    struct Case {
        std::string text;
        std::wstring expected;
    };
    // 126 'a' plus the emoji's surrogate pair would need 128 units, so the whole pair is dropped.
    // 125 'a' plus the pair make 127 units, which fit exactly, and the trailing 'b' is cut.
    const Case cases[] = {
        {"", L""},
        {"Vindora – nicht verbunden", L"Vindora \u2013 nicht verbunden"},
        {std::string(127, 'a'), a127},
        {std::string(300, 'a'), a127},
        // A pair that would straddle the end goes whole.
        {std::string(126, 'a') + "\xF0\x9F\x98\x80", std::wstring(126, L'a')},
        {std::string(125, 'a') + "\xF0\x9F\x98\x80" + "b", std::wstring(125, L'a') + L"\xD83D\xDE00"},
        // Bad UTF-8 shows as the replacement character.
        {"a\xFF", L"a\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(tooltip_text(c.text), c.expected) << c.text;
}

TEST(TrayTexts, MenuTextsShowAmpersandsAndTabsLiterally) {
    // Each & is doubled so the menu shows it instead of underlining the next letter. A tab, which
    // in menu text starts the accelerator column, becomes a space.
    EXPECT_EQ(menu_text("Fish & Chips"), L"Fish && Chips");
    EXPECT_EQ(menu_text("&&"), L"&&&&");
    EXPECT_EQ(menu_text("a\tb"), L"a b");
    EXPECT_EQ(menu_text("Kein Update verfügbar – erneut prüfen"), L"Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen");
}

TEST(IconImage, PixelsBecomeBgraTopDownWithTheirAlpha) {
    auto icon = icon_from_rgba(base::RgbaImage{kPixels, 2, 2});
    ASSERT_TRUE(icon) << icon.message();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(*icon, &info));
    EXPECT_TRUE(info.fIcon);

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = 2;
    // A negative height asks for rows top-down, matching the order of kPixels.
    format.bmiHeader.biHeight = -2;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::array<std::uint8_t, 16> read{};
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, info.hbmColor, 0, 2, read.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetIconInfo hands the caller its own copies of both bitmaps. They and the icon are freed
    // before any assertion, so a failing check leaves nothing behind.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(*icon);

    ASSERT_EQ(rows, 2);
    // Each pixel has its first and third bytes swapped while alpha is kept. For example,
    // 10,20,30,200 becomes 30,20,10,200.
    const std::array<std::uint8_t, 16> bgra = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 30, 20, 10, 200};
    EXPECT_EQ(read, bgra);
}

TEST(IconImage, ImagesWithoutTheirPixelsAreRefused) {
    struct Case {
        base::RgbaImage image;
        const char* expected;
    };
    // A 3×2 image needs 24 bytes and 2×2 needs 16, but only 16 and 15 are given. 100000×1 is
    // reported as having no usable size, not as having too few pixels, so the size is judged
    // before the pixel count.
    const Case cases[] = {
        {base::RgbaImage{kPixels, 0, 0}, "the icon image has no usable size"},
        {base::RgbaImage{kPixels, 3, 2}, "the icon image has fewer pixels than its size"},
        {base::RgbaImage{std::span<const std::uint8_t>(kPixels).first(15), 2, 2},
         "the icon image has fewer pixels than its size"},
        {base::RgbaImage{kPixels, 100000, 1}, "the icon image has no usable size"},
    };
    for (const auto& c : cases) {
        auto icon = icon_from_rgba(c.image);
        ASSERT_FALSE(icon);
        EXPECT_EQ(icon.message(), c.expected);
    }
    // A tray with such an image is not made.
    auto service = make_tray_service();
    RecordingSink sink;
    TraySpec spec = sample_spec();
    // A 3×3 image needs 36 bytes. Creating the tray fails with the image's own message and leaves
    // no tray window on this thread.
    spec.icon = base::RgbaImage{kPixels, 3, 3};
    auto tray = service->create_tray(spec, sink);
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.message(), "the icon image has fewer pixels than its size");
    EXPECT_TRUE(tray_windows().empty());
}

}  // namespace
}  // namespace vindora::platform::win32
