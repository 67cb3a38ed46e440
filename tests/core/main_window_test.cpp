#include "core/main_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/fatal.hpp"
#include "program_on_fake.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"

namespace vindora::core {
namespace {

using ::testing::ElementsAre;
using Op = shell::fake::FakeWindow::Op;

// The start's window main, with its handlers, on the fake backend; closing
// goes through hide_on_close_request; what would open in the browser is
// recorded.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        window = backend.window("main");
        ASSERT_NE(window, nullptr);
    }
    shell::ApplicationHandle handle() const { return program.handle(); }

    testing::FakeProgram program;
    std::shared_ptr<test::RecordingOpener> opener = program.opener;
    shell::fake::FakeBackend& backend = program.backend;
    shell::fake::FakeTrayService& trays = program.trays;
    std::optional<shell::Application>& app = program.app;
    shell::fake::FakeWindow* window = nullptr;
};

struct LinkCase {
    const char* url;
    std::optional<std::string> opened;
};

// Only http and https leave the client, in the parser's form.
const LinkCase kLinks[] = {
    {"https://vindora.example/doc?x=1#part", "https://vindora.example/doc?x=1#part"},
    {"HTTP://Vindora.Example/Pfad", "http://vindora.example/Pfad"},
    {"http://192.0.2.10:8080/a b", "http://192.0.2.10:8080/a%20b"},
    {"https://vindora.example:443/", "https://vindora.example/"},
    {"mailto:team@vindora.example", std::nullopt},
    {"tel:+49301234567", std::nullopt},
    {"data:text/plain,hello", std::nullopt},
    {"blob:https://vindora.example/0b8a3f0e-9a8c-4a1c-8f4e-6c1d2e3f4a5b", std::nullopt},
    {"vindora-custom://run?task=1", std::nullopt},
    {"vindora://localhost/setup.html", std::nullopt},
    {"file:///etc/passwd", std::nullopt},
    {"javascript:alert(1)", std::nullopt},
    {"ftp://vindora.example/file", std::nullopt},
    {"not an address", std::nullopt},
    {"", std::nullopt},
};

TEST_F(MainWindowTest, NewWindowsAreDeniedAndOnlyHttpAndHttpsOpenInTheBrowser) {
    for (const auto& c : kLinks) {
        opener->opened.clear();
        EXPECT_EQ(window->open_new_window(c.url), shell::NewWindowResponse::deny) << c.url;
        if (c.opened) {
            EXPECT_THAT(opener->opened, ElementsAre(*c.opened)) << c.url;
        } else {
            EXPECT_TRUE(opener->opened.empty()) << c.url;
        }
    }
    // The window keeps its page.
    EXPECT_TRUE(window->navigations.empty());
    EXPECT_EQ(window->url(), "vindora://localhost/setup.html");
}

TEST_F(MainWindowTest, DownloadsAreRefusedAndOnlyHttpAndHttpsGoToTheBrowser) {
    for (const auto& c : kLinks) {
        opener->opened.clear();
        EXPECT_FALSE(window->start_download(shell::download_event::Requested{c.url, "/home/user/Downloads/file.bin"}))
            << c.url;
        if (c.opened) {
            EXPECT_THAT(opener->opened, ElementsAre(*c.opened)) << c.url;
        } else {
            EXPECT_TRUE(opener->opened.empty()) << c.url;
        }
    }
    opener->opened.clear();
    EXPECT_TRUE(window->start_download(shell::download_event::Finished{"https://vindora.example/f", std::nullopt, false}));
    EXPECT_TRUE(window->start_download(
        shell::download_event::Finished{"https://vindora.example/f", "/home/user/Downloads/f", true}));
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(window->navigations.empty());
}

TEST_F(MainWindowTest, AFailingBrowserChangesNoAnswer) {
    opener->fail = "No application is registered as handling this file";
    EXPECT_EQ(window->open_new_window("https://vindora.example/"), shell::NewWindowResponse::deny);
    EXPECT_FALSE(window->start_download(shell::download_event::Requested{"https://vindora.example/f.zip", ""}));
    EXPECT_EQ(opener->opened.size(), 2u);
}

TEST_F(MainWindowTest, CloseHidesAndShowBringsTheSamePageBack) {
    struct Case {
        const char* name;
        bool minimized;
    } cases[] = {{"open", false}, {"minimized", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimized) {
            ASSERT_TRUE(handle().get_webview_window("main")->minimize().ok());
        }
        EXPECT_TRUE(window->request_close()) << "the close was not refused";
        EXPECT_FALSE(window->visible);
        EXPECT_FALSE(window->closed);
        // The program goes on: no exit, the tray icon stays, tasks still run.
        std::atomic<bool> task_ran = false;
        handle().spawn([&] { task_ran = true; });
        EXPECT_TRUE(backend.run_until([&] { return task_ran.load(); }));
        EXPECT_FALSE(app->exit_code().has_value());
        EXPECT_FALSE(backend.quit_requested());
        ASSERT_NE(trays.tray("main"), nullptr);
        EXPECT_FALSE(trays.tray("main")->removed());

        show_main_window(handle());
        EXPECT_TRUE(window->visible);
        EXPECT_FALSE(window->minimized);
        EXPECT_TRUE(window->focused);
        // Not reloaded: no navigation, the same address.
        EXPECT_TRUE(window->navigations.empty());
        EXPECT_EQ(window->url(), "vindora://localhost/setup.html");
    }
}

TEST_F(MainWindowTest, ACloseIsRefusedEvenWhenHidingFails) {
    window->fail[Op::hide] = "cannot hide";
    EXPECT_TRUE(window->request_close());
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(app->exit_code().has_value());
}

TEST_F(MainWindowTest, OtherWindowEventsAreLeftAlone) {
    window->move_to({10, 20});
    window->resize_to({640, 480});
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->size.width, 640u);
}

TEST_F(MainWindowTest, ShowMakesEachRequestWhateverBecameOfTheOneBefore) {
    struct Case {
        std::set<Op> failing;
        bool minimized, visible, focused;  // after show_main_window
    } cases[] = {
        {{}, false, true, true},
        {{Op::unminimize}, true, true, true},
        {{Op::show}, false, false, true},
        {{Op::unminimize, Op::show}, true, false, true},
        {{Op::unminimize, Op::show, Op::set_focus}, true, false, false},
    };
    for (const auto& c : cases) {
        window->fail.clear();
        window->minimized = true;
        window->visible = false;
        window->focused = false;
        for (auto op : c.failing) window->fail[op] = "refused";
        show_main_window(handle());
        EXPECT_EQ(window->minimized, c.minimized) << c.failing.size();
        EXPECT_EQ(window->visible, c.visible) << c.failing.size();
        EXPECT_EQ(window->focused, c.focused) << c.failing.size();
    }
}

TEST_F(MainWindowTest, ShowDoesNothingOnceTheWindowIsGone) {
    auto gone = handle().get_webview_window("main");
    ASSERT_TRUE(gone->close().ok());
    backend.run_until_idle();
    EXPECT_FALSE(handle().get_webview_window("main").has_value());
    EXPECT_EQ(backend.window("main"), nullptr);
    show_main_window(handle());
    EXPECT_EQ(backend.window("main"), nullptr);
    EXPECT_FALSE(gone->show().ok());
}

TEST(ShowMainWindow, DoesNothingBeforeTheWindowExists) {
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    auto app = shell::Builder().build(shell::testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    show_main_window(app->handle());
    EXPECT_EQ(backend.window("main"), nullptr);
}

TEST(MainWindowHandlers, WithoutTheOpenerFacilityTheProgramStops) {
    testing::FakeProgram program;
    ASSERT_TRUE(program.start({.opener = false}));
    auto* window = program.window();
    ASSERT_NE(window, nullptr);
    try {
        (void)window->open_new_window("https://vindora.example/");
        ADD_FAILURE() << "no stop";
    } catch (const base::Panic& panic) {
        EXPECT_STREQ(panic.what(), "state() called before manage() for vindora_shell::Opener");
    }
    // Without a browser address nothing asks for the facility.
    EXPECT_EQ(window->open_new_window("mailto:team@vindora.example"), shell::NewWindowResponse::deny);
}

}  // namespace
}  // namespace vindora::core
