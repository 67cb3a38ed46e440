// The facility on the fake engine, with window main built as the setup step
// builds it (1280 x 800, centred) and closing hidden as the program does, in
// a data folder of the test's own.
#include "facilities/window_state/window_state_facility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"

namespace vindora::facilities::window_state {
namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::fake::FakeWindow;
using shell::testing::read_file;
using ::testing::ElementsAre;

// A run of the program in the data folder that the environment names:
// builds, starts (window main), and ends.
struct ProgramRun {
    // Builds the application the way the program does: the facility, a setup step that builds
    // window main, and a close handler that hides instead of closing. It then starts it, so the
    // facility's creation hook has already run on window main when the constructor returns. A
    // failed build is reported through EXPECT_TRUE and leaves app empty.
    ProgramRun() {
        auto facility = std::make_unique<WindowStateFacility>();
        // Taken before the unique_ptr is moved into the builder, since facility is empty after the
        // move; the tests read the records through this pointer.
        states = facility.get();
        shell::Builder builder;
        builder.facility(std::move(facility));
        // Centring 1280 x 800 on the fake's 1920 x 1080 monitor gives the place (320, 140), that
        // is (1920 - 1280) / 2 and (1080 - 800) / 2: the x and y of kCentred.
        builder.setup([](const shell::ApplicationHandle& handle) -> base::Result<void> {
            shell::WindowOptions options;
            options.label = "main";
            options.page = "setup.html";
            options.title = "Vindora";
            options.width = 1280;
            options.height = 800;
            options.center = true;
            auto window = handle.build_window(options);
            if (!window) return window.error();
            return base::success();
        });
        // Hiding the window and refusing the close keeps the program running with window main
        // hidden. This is how a record gets visible false in the tray test below.
        builder.on_window_event([](const shell::WebviewWindow& window, const shell::WindowEvent& event) {
            if (const auto* close = std::get_if<shell::window_event::CloseRequested>(&event)) {
                (void)window.hide();
                close->refuse();
            }
        });
        auto context = shell::testing::test_context();
        // The granting authority replaces the test context's own, for the page commands that later
        // tests invoke.
        context.authority = std::make_shared<shell::testing::GrantingAuthority>();
        auto built = builder.build(std::move(context), backend, trays);
        EXPECT_TRUE(built.ok());
        // Without an application there is nothing to start, so app stays empty.
        if (!built) return;
        app.emplace(std::move(built).value());
        // The fake's windows have one monitor, 1920 x 1080 at (0, 0).
        EXPECT_TRUE(app->start({}).ok());
    }

    // Only valid after start has built window main; the fake backend finds the window by its
    // label.
    FakeWindow& window() { return *backend.window("main"); }
    // at() throws when the facility holds no record for main, so a missing record fails the test
    // instead of being compared as a default.
    WindowStateRecord record() { return states->records().at("main"); }

    // Through "Beenden": the exit event writes the file.
    void quit() {
        // The exit is handled while the backend runs until idle. That is when the facility
        // refreshes the record and writes the file, so the file can be read as soon as quit
        // returns.
        app->handle().exit(0);
        backend.run_until_idle();
        (void)app->finish();
    }

    // Declared before app, so in reverse destruction order the application goes before the fake
    // backend and tray service it was built on.
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    WindowStateFacility* states = nullptr;
};

// Fields in file order: width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
// fullscreen. This is window main as built: 1280 x 800 at (320, 140), no earlier place, shown and
// decorated.
const WindowStateRecord kCentred{1280, 800, 320, 140, 0, 0, false, true, true, false};

// The file text when window main's record is the only one.
std::string file_with(const WindowStateRecord& r) { return serialize_window_state({{"main", r}}); }

TEST(WindowStateFacility, RestoresWindowMainFromItsRecordAsEachCaseSays) {
    // The same as the saved-rectangle case below, but with visible false.
    const std::string kHidden = file_with({1600, 1000, 160, 40, 120, 30, false, false, true, false});
    // The fake's monitor covers 0..1919 across and 0..1079 down, and a place counts when some
    // corner of the rectangle lies in it. So 1000 x 700 at (-999, -699) has its far corner at (0,
    // 0) and is placed. 100 x 100 at (1920, 1080) has no corner inside and keeps the centred
    // place.
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::vector<std::string> changes;  // what the creation hook did to the window
        WindowStateRecord record;          // the record afterwards
        bool focused;
    } cases[] = {
        {"first start without a file: the window's own state, shown and focused", std::nullopt, {"show", "focus"},
         kCentred, true},
        {"an all-default record counts as none", file_with(WindowStateRecord{}), {"show", "focus"}, kCentred, true},
        {"a saved rectangle: placed, sized, shown and focused",
         file_with({1600, 1000, 160, 40, 120, 30, false, true, true, false}),
         {"decorations on", "160,40", "1600x1000", "fullscreen off", "show", "focus"},
         {1600, 1000, 160, 40, 120, 30, false, true, true, false}, true},
        {"a rectangle on no monitor keeps the centred place; size and the rest apply",
         file_with({1000, 700, 5000, 3000, 4000, 2000, false, true, false, false}),
         {"decorations off", "1000x700", "fullscreen off", "show", "focus"},
         {1000, 700, 5000, 3000, 4000, 2000, false, true, false, false}, true},
        {"only a far corner on the monitor counts",
         file_with({1000, 700, -999, -699, 0, 0, false, true, true, false}),
         {"decorations on", "-999,-699", "1000x700", "fullscreen off", "show", "focus"},
         {1000, 700, -999, -699, 0, 0, false, true, true, false}, true},
        {"the corner right of the monitor is off it",
         file_with({100, 100, 1920, 1080, 0, 0, false, true, true, false}),
         {"decorations on", "100x100", "fullscreen off", "show", "focus"},
         {100, 100, 1920, 1080, 0, 0, false, true, true, false}, true},
        {"a maximized window: placed at prev with the saved size, then maximized",
         file_with({1600, 1000, 0, 0, 120, 30, true, true, true, false}),
         {"decorations on", "120,30", "1600x1000", "maximize", "fullscreen off", "show", "focus"},
         {1600, 1000, 0, 0, 120, 30, true, true, true, false}, true},
        {"full screen", file_with({1600, 1000, 160, 40, 0, 0, false, true, true, true}),
         {"decorations on", "160,40", "1600x1000", "fullscreen on", "show", "focus"},
         {1600, 1000, 160, 40, 0, 0, false, true, true, true}, true},
        {"saved hidden: not shown or focused by the facility", kHidden,
         {"decorations on", "160,40", "1600x1000", "fullscreen off"},
         {1600, 1000, 160, 40, 120, 30, false, false, true, false}, false},
        {"a record missing a field: the file counts as none",
         R"({"main": {"width": 1600, "height": 1000, "x": 160, "y": 40, "prev_x": 120, "prev_y": 30,
             "maximized": false, "visible": true, "decorated": true}})",
         {"show", "focus"}, kCentred, true},
        {"a repeated field: the file counts as none",
         R"({"main": [1600, 1000, 160, 40, 120, 30, false, true, true, false],
             "main": {"width": 1, "width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                      "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
         {"show", "focus"}, kCentred, true},
        {"bytes after a NUL: the file counts as none",
         file_with({1600, 1000, 160, 40, 120, 30, false, true, true, false}) + std::string("\0garbage", 8),
         {"show", "focus"}, kCentred, true},
        {"a file over the size bound counts as none",
         file_with({1600, 1000, 160, 40, 120, 30, false, true, true, false}) + std::string(kMaxWindowStateFileSize, ' '),
         {"show", "focus"}, kCentred, true},
    };
    // Each case gets a data folder and a program run of its own, so no case reads a file another
    // case wrote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::testing::TempConfigHome home;
        // A case with no file leaves the data folder empty, as at a first start.
        if (c.file) home.write(".window-state.json", *c.file);
        ProgramRun run;
        // changes lists, in order, what the facility did to the window while it was created. A
        // missing file and a file that counts as none both leave only show and focus.
        EXPECT_EQ(run.window().changes, c.changes);
        EXPECT_EQ(run.record(), c.record);
        EXPECT_EQ(run.window().focused, c.focused);
        // A file that counted as none is replaced at the exit.
        run.quit();
        // Only cases that ended with the built window's state check the write. Their file was
        // missing or counted as none, and it is replaced by what the refresh takes from the
        // window.
        if (c.record == kCentred) {
            EXPECT_EQ(read_file(home.file(".window-state.json")), file_with(kCentred));
        }
    }
}

TEST(WindowStateFacility, ASavedSizeOrPlaceThatNoMonitorCanShowIsNotApplied) {
    // One monitor, 1920 x 1080 at (0, 0); the window is built 1280 x 800 at
    // (320, 140).
    const std::vector<std::string> kPlacedOnly{"decorations on", "160,40", "fullscreen off", "show", "focus"};
    // What the exit saves: the window's size as built, 1280 x 800, and the place the facility
    // applied, (160, 40), with prev_x and prev_y as read.
    const WindowStateRecord kPlacedWithItsOwnSize{1280, 800, 160, 40, 120, 30, false, true, true, false};
    // A saved size is applied only when some monitor can hold it. 1921 x 1080 is one pixel wider
    // than 1920 x 1080 and is left out, while 1920 x 1080 at (0, 0) fits exactly. Size and place
    // are judged apart, so 1600 x 1000 at INT32_MAX keeps the centred place but takes its size.
    struct Case {
        const char* name;
        WindowStateRecord file;
        std::vector<std::string> changes;
        WindowStateRecord saved;  // at the next "Beenden"
    } cases[] = {
        {"a width of 0", {0, 1000, 160, 40, 120, 30, false, true, true, false}, kPlacedOnly, kPlacedWithItsOwnSize},
        {"a height of 0", {1600, 0, 160, 40, 120, 30, false, true, true, false}, kPlacedOnly, kPlacedWithItsOwnSize},
        {"the largest size", {UINT32_MAX, UINT32_MAX, 160, 40, 120, 30, false, true, true, false}, kPlacedOnly,
         kPlacedWithItsOwnSize},
        {"a size past the window system's", {32767, 32767, 160, 40, 120, 30, false, true, true, false}, kPlacedOnly,
         kPlacedWithItsOwnSize},
        {"one pixel wider than the monitor", {1921, 1080, 160, 40, 120, 30, false, true, true, false}, kPlacedOnly,
         kPlacedWithItsOwnSize},
        {"the monitor's size", {1920, 1080, 0, 0, 0, 0, false, true, true, false},
         {"decorations on", "0,0", "1920x1080", "fullscreen off", "show", "focus"},
         {1920, 1080, 0, 0, 0, 0, false, true, true, false}},
        {"a size of 0 and a place on no monitor", {0, 0, 5000, 3000, 0, 0, false, true, true, false},
         {"decorations on", "fullscreen off", "show", "focus"}, {1280, 800, 320, 140, 0, 0, false, true, true, false}},
        {"the largest size from the far left: no corner on the monitor",
         {UINT32_MAX, 1000, INT32_MIN, 40, 0, 0, false, true, true, false},
         {"decorations on", "fullscreen off", "show", "focus"}, {1280, 800, 320, 140, 0, 0, false, true, true, false}},
        {"the far right and bottom", {1600, 1000, INT32_MAX, INT32_MAX, 0, 0, false, true, true, false},
         {"decorations on", "1600x1000", "fullscreen off", "show", "focus"},
         {1600, 1000, 320, 140, 0, 0, false, true, true, false}},
        // Maximized, so the refresh at the exit keeps the record as it is.
        {"maximized, the place before at the smallest", {1600, 1000, 0, 0, INT32_MIN, INT32_MIN, true, true, true, false},
         {"decorations on", "1600x1000", "maximize", "fullscreen off", "show", "focus"},
         {1600, 1000, 0, 0, INT32_MIN, INT32_MIN, true, true, true, false}},
        {"maximized, the place before at the largest", {1600, 1000, 0, 0, INT32_MAX, INT32_MAX, true, true, true, false},
         {"decorations on", "1600x1000", "maximize", "fullscreen off", "show", "focus"},
         {1600, 1000, 0, 0, INT32_MAX, INT32_MAX, true, true, true, false}},
        {"maximized with a size of 0", {0, 0, 0, 0, 120, 30, true, true, true, false},
         {"decorations on", "120,30", "maximize", "fullscreen off", "show", "focus"},
         {0, 0, 0, 0, 120, 30, true, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::testing::TempConfigHome home;
        home.write(".window-state.json", file_with(c.file));
        ProgramRun run;
        EXPECT_EQ(run.window().changes, c.changes);
        // Nothing the user did: the record stays as read until the exit.
        EXPECT_EQ(run.record(), c.file);
        run.quit();
        // The exit writes what the refresh found in the window, not the record that was never
        // applied.
        EXPECT_EQ(read_file(home.file(".window-state.json")), file_with(c.saved));
    }
}

TEST(WindowStateFacility, ASizeSpanningTwoMonitorsIsAppliedOnlyWhenBothAreThere) {
    shell::testing::TempConfigHome home;
    // 3000 is wider than the one 1920-wide monitor, so at the start only the place is applied.
    const WindowStateRecord spanning{3000, 1000, 100, 40, 0, 0, false, true, true, false};
    home.write(".window-state.json", file_with(spanning));
    ProgramRun run;
    auto& window = run.window();
    EXPECT_THAT(window.changes, ElementsAre("decorations on", "100,40", "fullscreen off", "show", "focus"));

    // A second monitor right of the first, a little higher.
    window.monitor_list.push_back(shell::Monitor{{1920, -100}, {1920, 1200}, 1.0});
    // Cleared so that only what the restore command below does is checked.
    window.changes.clear();
    // Flags 63 sets the six low bits, the most the facility accepts; 64 and 127 are refused in the
    // page-command test.
    auto answer = window.invoke("plugin:window-state|restore_state", {{"label", "main"}, {"flags", 63}});
    // Lets the backend deliver the command and its answer before they are checked.
    run.backend.run_until_idle();
    // With the second monitor the two span 0..3839 across, so a width of 3000 now fits and the
    // size is applied.
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_THAT(window.changes, ElementsAre("decorations on", "100,40", "3000x1000", "fullscreen off", "show", "focus"));
    // Higher than the two together is still too high.
    run.quit();
}

TEST(WindowStateFacility, RecordsTheUsersMovesAndResizesOnlyOfANormalWindow) {
    shell::testing::TempConfigHome home;
    ProgramRun run;
    auto& window = run.window();
    // A move records the window's earlier place as prev: (320, 140) from the build.
    window.move_to({200, 100});
    window.resize_to({1000, 600});
    EXPECT_EQ(run.record(), (WindowStateRecord{1000, 600, 200, 100, 320, 140, false, true, true, false}));

    // While the window is maximized, a resize is not recorded and the size stays 1000 x 600. A
    // move is recorded: x and y become (0, 0) and prev takes (200, 100).
    window.maximized = true;
    window.resize_to({1920, 1080});
    window.move_to({0, 0});  // a maximized window's moves count
    EXPECT_EQ(run.record(), (WindowStateRecord{1000, 600, 0, 0, 200, 100, false, true, true, false}));
    window.maximized = false;

    // A minimized window's moves and resizes leave the record as it was, even the (-32000, -32000)
    // place it is sent to.
    window.minimized = true;
    window.resize_to({10, 10});
    window.move_to({-32000, -32000});
    EXPECT_EQ(run.record(), (WindowStateRecord{1000, 600, 0, 0, 200, 100, false, true, true, false}));

    // A failed query counts as neither minimized nor maximized.
    window.fail[FakeWindow::Op::is_minimized] = "no answer";
    window.move_to({50, 60});
    EXPECT_EQ(run.record().x, 50);
}

TEST(WindowStateFacility, HiddenToTheTrayAndEndedIsSavedHiddenAndNotShownAtTheNextStart) {
    shell::testing::TempConfigHome home;
    {
        ProgramRun run;
        run.window().move_to({100, 50});
        run.window().resize_to({1100, 700});
        // The close handler from ProgramRun hides the window and refuses the close, so the window
        // is hidden and the program keeps running.
        EXPECT_TRUE(run.window().request_close());
        EXPECT_FALSE(run.window().visible);
        run.quit();
    }
    // prev is (320, 140), the built place before the move to (100, 50). visible is false because
    // the window was hidden at the exit.
    const WindowStateRecord hidden{1100, 700, 100, 50, 320, 140, false, false, true, false};
    EXPECT_EQ(read_file(home.file(".window-state.json")), file_with(hidden));
    ProgramRun next;
    // The saved geometry is applied, but show and focus are left out, so the window stays hidden.
    EXPECT_THAT(next.window().changes, ElementsAre("decorations on", "100,50", "1100x700", "fullscreen off"));
    EXPECT_FALSE(next.window().focused);
}

TEST(WindowStateFacility, TheRefreshAtTheExitKeepsTheLastNormalGeometryAndNeverAZeroSize) {
    // The refresh of a normal window takes (70, 80) and its size. A zero width or height keeps the
    // recorded 1000 x 600 but still takes the place. Maximized and minimized windows keep the
    // whole recorded geometry, and only maximized sets its flag.
    struct Case {
        const char* name;
        bool maximized, minimized;
        PhysicalSize size;
        WindowStateRecord saved;
    } cases[] = {
        {"normal", false, false, {900, 500}, {900, 500, 70, 80, 320, 140, false, true, true, false}},
        {"zero width", false, false, {0, 500}, {1000, 600, 70, 80, 320, 140, false, true, true, false}},
        {"zero height", false, false, {900, 0}, {1000, 600, 70, 80, 320, 140, false, true, true, false}},
        {"maximized", true, false, {1920, 1080}, {1000, 600, 200, 100, 320, 140, true, true, true, false}},
        {"minimized", false, true, {0, 0}, {1000, 600, 200, 100, 320, 140, false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::testing::TempConfigHome home;
        ProgramRun run;
        // These go through the fake's events, so the facility first records 1000 x 600 at (200,
        // 100).
        run.window().move_to({200, 100});
        run.window().resize_to({1000, 600});
        // Changed behind the facility's back, as only the refresh sees it.
        run.window().position = {70, 80};
        run.window().size = c.size;
        run.window().maximized = c.maximized;
        run.window().minimized = c.minimized;
        run.quit();
        EXPECT_EQ(read_file(home.file(".window-state.json")), file_with(c.saved));
    }
}

TEST(WindowStateFacility, AFailingQueryAtTheExitWritesNothingAndKeepsTheOldFile) {
    shell::testing::TempConfigHome home;
    const std::string old = file_with({1600, 1000, 160, 40, 120, 30, false, true, true, false});
    home.write(".window-state.json", old);
    ProgramRun run;
    // With is_visible failing, the exit's refresh cannot finish, and the file written before stays
    // unchanged byte for byte.
    run.window().fail[FakeWindow::Op::is_visible] = "gone";
    run.quit();
    EXPECT_EQ(read_file(home.file(".window-state.json")), old);
}

TEST(WindowStateFacility, PageCommandsSaveRestoreAndNameTheFileAndRefuseUnknownBitsAndLabels) {
    shell::testing::TempConfigHome home;
    ProgramRun run;
    auto& window = run.window();
    // Each call runs the backend until idle, so the answer has arrived before it is checked.
    auto call = [&](const std::string& command, shell::Json args = shell::Json::object()) {
        auto answer = window.invoke("plugin:window-state|" + command, std::move(args));
        run.backend.run_until_idle();
        EXPECT_TRUE(answer->answered);
        return answer;
    };
    EXPECT_EQ(call("filename")->value, ".window-state.json");

    // 64 is the bit just past the six that 63 covers. The facility refuses the whole call and
    // names the value.
    auto refused = call("save_window_state", {{"flags", 64}});
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value, "Invalid state flags bits: 64");
    EXPECT_EQ(call("restore_state", {{"label", "main"}, {"flags", 127}})->value, "Invalid state flags bits: 127");
    EXPECT_EQ(call("restore_state", {{"label", "nope"}, {"flags", 63}})->value,
              "Couldn't find window with label: nope");
    // The file is still missing: none of the refused calls wrote it.
    EXPECT_EQ(read_file(home.file(".window-state.json")), "<missing>");

    // Only the size is taken from the window into the record before writing.
    window.size = {1111, 777};
    window.position = {5, 6};
    // Flag 1 is the size. The record takes 1111 x 777 from the window but keeps x and y at (320,
    // 140), not (5, 6).
    auto saved = call("save_window_state", {{"flags", 1}});
    EXPECT_TRUE(saved->ok) << saved->value;
    EXPECT_EQ(read_file(home.file(".window-state.json")),
              file_with({1111, 777, 320, 140, 0, 0, false, true, true, false}));

    window.changes.clear();
    // Flags 3 restore only place and size, so no change to decorations, full screen, showing or
    // focus appears.
    auto restored = call("restore_state", {{"label", "main"}, {"flags", 2 | 1}});
    EXPECT_TRUE(restored->ok) << restored->value;
    EXPECT_THAT(window.changes, ElementsAre("320,140", "1111x777"));
}

}  // namespace
}  // namespace vindora::facilities::window_state
