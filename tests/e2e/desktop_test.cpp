// The program as users start it: the executable, and the assembled
// application with its real context driven in-process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>

#include "base/text.hpp"
#include "config/context.hpp"
#include "desktop_app.hpp"
#include "lib/run_app.hpp"
#include "shell/webkitgtk/bridge.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"
#include "shell/webkitgtk/test_support.hpp"
#include "support/desktop_program.hpp"
#include "support/https_test_server.hpp"
#include "support/pointer.hpp"
#include "support/private_session.hpp"
#include "support/tray_host.hpp"
#include "support/recording_browser.hpp"
#include "window_manager.hpp"

namespace vindora::config::test {
AssetTable csp_pages();
AssetTable link_pages();
}

namespace vindora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::scratch;
// Whatever the program hands to the default browser or another handler.
const test::RecordingBrowser browser;

const char* const kClientInfo = "Vindora-App 1.8.0 · Stand af78157";

// Runs command through popen and returns everything it wrote to standard output, read in 4096-byte
// chunks until fread yields 0. If popen fails the result is an empty string, and the exit status
// that pclose returns is discarded.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

using test::RuntimeFolder;

// The executable with a data folder of its own under the test's home.
class Program : public test::DesktopProgram {
public:
    // The data folder is scratch.root / name, so two Programs built with the same name share one
    // folder; the geometry test relies on this to start again with what the first run saved. The
    // shared runtime folder is what lets a second start find the copy that is already running.
    explicit Program(const std::string& name, std::vector<std::string> args = {},
                     RuntimeFolder runtime = RuntimeFolder::shared)
        : DesktopProgram(VINDORA_DESKTOP_EXE, scratch.root / name, std::move(args), runtime) {}
};

// Starts the executable, waits for its screenshot and then takes the X window tree. A screenshot
// above 1000 bytes counts as drawn, and the tree must list the window's name together with its
// class.
TEST(DesktopExecutable, ShowsTheSetupPageInWindowMain) {
    Program program("exe");
    ASSERT_TRUE(program.started());
    program.wait_for_screenshot();
    // The tree is taken before the ended check, so it is read while the program is still meant to
    // be running.
    std::string windows = run_command("xwininfo -root -tree");
    ASSERT_FALSE(program.ended()) << "the program ended early, status " << program.status();
    ASSERT_TRUE(fs::exists(program.screenshot())) << "no screenshot of window main";
    EXPECT_GT(fs::file_size(program.screenshot()), 1000u);
    EXPECT_THAT(windows, ::testing::HasSubstr("\"Vindora\": (\"vindora-desktop\""));
}

// Polls until done() holds, turning the test's own main context (the tray
// host's calls and signals) meanwhile.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    // Default timeout is 15 s; each caller's done() also returns true once the program has ended,
    // so a crash ends the wait early instead of using up the timeout.
    return test::iterate_until(done, timeout);
}

// Drives the tray through a test host that owns the watcher name: it checks the tooltip and menu,
// hides the window with its close button, shows it again with Activate, and quits with menu item
// 9.
TEST(DesktopExecutable, TheTrayBringsTheClosedWindowBackAndQuitEndsTheProgramWithCodeZero) {
    test::Host host;
    host.own_watcher();
    Program program("exe-tray");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return !host.registered.empty() || program.ended(); }));
    ASSERT_FALSE(program.ended()) << "the program ended early, status " << program.status();

    // The tooltip property is compared in its printed form as the host returns it, including the
    // empty icon name and the empty icon list.
    EXPECT_EQ(host.property_text("ToolTip"), "('', [], 'Vindora \u2013 nicht verbunden', '')");
    // Each entry reads as id, label and on/off state, with check=N for the toggle; id 9 is
    // Beenden, which every test below clicks to quit.
    EXPECT_THAT(host.menu(),
                ::testing::ElementsAre("1 Nicht verbunden off", "2 separator", "3 \u00d6ffnen on",
                            "4 Server-Adresse \u00e4ndern\u2026 on",
                            "5 Kein Update verf\u00fcgbar \u2013 erneut pr\u00fcfen on", "6 separator",
                            "7 Mit Windows starten on check=0", "8 separator", "9 Beenden on"));

    program.wait_for_screenshot();
    ASSERT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; })) << "window main never showed";

    // The close button hides the window; the program stays in the tray.
    ASSERT_EQ(test::close_windows_titled("Vindora"), 1) << "window main was not found";
    EXPECT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 0; })) << "the window still shows";
    EXPECT_FALSE(program.ended()) << "status " << program.status();

    // A left click on the icon, as the tray host reports it, shows it again.
    host.item_method("Activate");
    EXPECT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; })) << "the window stayed hidden";

    host.click(9);  // Beenden
    ASSERT_TRUE(program.wait_for_end(10s)) << "the program kept running after Beenden";
    ASSERT_TRUE(WIFEXITED(program.status())) << "status " << program.status();
    EXPECT_EQ(WEXITSTATUS(program.status()), 0);
    // The program has stored no setting yet, so its config file holds just an empty object.
    EXPECT_EQ(shell::testing::read_file(program.config_home() / "app.vindora.desktop" / "config.json"), "{}");
}

// A second start must hand over to the running copy and end at once with code 0: it must write
// nothing, make no tray icon, and the first copy's hidden window shows again.
TEST(DesktopExecutable, ASecondStartShowsTheRunningWindowAndEndsWithCodeZeroBeforeItTouchesAnything) {
    test::Host host;
    host.own_watcher();
    Program first("exe-first");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(eventually([&] { return !host.registered.empty() || first.ended(); }));
    first.wait_for_screenshot();
    ASSERT_FALSE(first.ended()) << "the program ended early, status " << first.status();
    ASSERT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; })) << "window main never showed";

    // Closed to the tray, then started again, with arguments the running
    // copy does not read.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--egal", "a|b"}}) {
        SCOPED_TRACE(args.size());
        ASSERT_EQ(test::close_windows_titled("Vindora"), 1);
        ASSERT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 0; }));

        // Each round gets a data folder named after its argument count, so the is_empty check sees
        // only what that start wrote.
        Program second("exe-second-" + std::to_string(args.size()), args);
        ASSERT_TRUE(second.wait_for_end(5s)) << "the second start kept running";
        ASSERT_TRUE(WIFEXITED(second.status())) << "status " << second.status();
        EXPECT_EQ(WEXITSTATUS(second.status()), 0);
        // Within a second of its own: the wall clock depends on how busy the
        // machine is (loading the libraries takes most of it).
        EXPECT_LT(second.cpu_time(), 1s);
        EXPECT_TRUE(fs::is_empty(second.config_home())) << "the second start wrote into its data folder";

        EXPECT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; }))
            << "the running copy's window stayed hidden";
        // registered is never cleared in this test, so a count of 1 means the second start added
        // no entry.
        EXPECT_EQ(host.registered.size(), 1u) << "the second start made a tray icon";
        EXPECT_FALSE(first.ended());
    }

    host.click(9);  // Beenden
    ASSERT_TRUE(first.wait_for_end(10s));
    // After the owner's end the next start is the owner again.
    Program next("exe-next");
    // The owner's entry is still listed, so a count of 2 means the new start registered an icon of
    // its own, which only an owner does.
    ASSERT_TRUE(eventually([&] { return host.registered.size() == 2 || next.ended(); }));
    EXPECT_FALSE(next.ended()) << "status " << next.status();
}

// Moves and resizes the window, quits, checks the saved state file, then starts again with the
// same data folder and expects the same geometry.
TEST(DesktopExecutable, ReopensWindowMainWhereTheUserLeftIt) {
    test::Host host;
    host.own_watcher();
    const test::Geometry moved{140, 90, 900, 600};
    {
        Program program("exe-geometry");
        ASSERT_TRUE(eventually([&] { return !host.registered.empty() || program.ended(); }));
        ASSERT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; })) << "window main never showed";
        ASSERT_TRUE(test::move_resize_window_titled("Vindora", moved));
        ASSERT_TRUE(eventually([&] { return test::geometry_of_window_titled("Vindora") == moved; }));
        usleep(300000);  // the window hears of it
        host.click(9);  // Beenden
        ASSERT_TRUE(program.wait_for_end(10s));
        EXPECT_EQ(WEXITSTATUS(program.status()), 0);
        // The state file is matched as text, including its four-space indentation and the field
        // order width, height, x, y.
        EXPECT_THAT(shell::testing::read_file(program.config_home() / "app.vindora.desktop" / ".window-state.json"),
                    ::testing::HasSubstr("\"width\": 900,\n    \"height\": 600,\n    \"x\": 140,\n    \"y\": 90,"));
    }
    // The next start, with the same data folder.
    Program again("exe-geometry");
    ASSERT_TRUE(eventually([] { return test::shown_windows_titled("Vindora") == 1; })) << "window main never showed";
    auto geometry = [] { return test::geometry_of_window_titled("Vindora"); };
    // value_or gives a zeroed Geometry when no window is found, so the message still prints
    // numbers.
    EXPECT_TRUE(eventually([&] { return geometry() == moved; }))
        << "at " << geometry().value_or(test::Geometry{}).x << "," << geometry().value_or(test::Geometry{}).y << " "
        << geometry().value_or(test::Geometry{}).width << "x" << geometry().value_or(test::Geometry{}).height;
}

// Each case writes a raw record for main and names the geometry the window must show; the program
// must then save what it showed. In the first two cases the place 10,20 is kept while the size
// falls back to the built 1280x800.
TEST(DesktopExecutable, ASavedSizeOrPlaceThatTheScreenCannotShowLeavesWindowMainAsBuilt) {
    // The screen is 1280 x 800; window main is built 1280 x 800, centred.
    const test::Geometry built{0, 0, 1280, 800};
    struct Case {
        const char* name;
        std::string record;
        test::Geometry shown;
    } cases[] = {
        {"a width of 0", "[0, 700, 10, 20, 0, 0, false, true, true, false]", {10, 20, 1280, 800}},
        {"the largest size", "[4294967295, 4294967295, 10, 20, 0, 0, false, true, true, false]", {10, 20, 1280, 800}},
        {"a size past the window system's", "[32767, 32767, 0, 0, 0, 0, false, true, true, false]", built},
        {"maximized, the place before at the smallest",
         "[1000, 600, 0, 0, -2147483648, -2147483648, true, true, true, false]", {0, 0, 1000, 600}},
    };
    test::Host host;
    host.own_watcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the wait below sees this case's icon, not the one left from the previous
        // case.
        host.registered.clear();
        const fs::path home = scratch.root / "exe-corrupt-geometry";
        const fs::path folder = home / "config" / "app.vindora.desktop";
        // Removes whatever the previous case saved, so each start reads only the record written
        // here.
        fs::remove_all(home);
        fs::create_directories(folder);
        // The file holds a single key, main, whose value is the case's array.
        std::ofstream(folder / ".window-state.json") << "{\"main\": " << c.record << "}";
        // Same name as home, so the program's data folder is the one just written.
        Program program("exe-corrupt-geometry");
        // Quickly: a window the size of the window system's limit took seconds.
        ASSERT_TRUE(eventually([&] { return (!host.registered.empty() && test::shown_windows_titled("Vindora") == 1) ||
                                            program.ended(); }, 10s))
            << "no tray icon and window main in time";
        ASSERT_FALSE(program.ended()) << "status " << program.status();
        auto geometry = [] { return test::geometry_of_window_titled("Vindora").value_or(test::Geometry{}); };
        EXPECT_TRUE(eventually([&] { return geometry() == c.shown; }))
            << "at " << geometry().x << "," << geometry().y << " " << geometry().width << "x" << geometry().height;
        usleep(300000);  // the window hears of it
        host.click(9);  // Beenden
        ASSERT_TRUE(program.wait_for_end(10s));
        EXPECT_EQ(WEXITSTATUS(program.status()), 0);
        // What the window had is saved, not the record it was given.
        EXPECT_THAT(shell::testing::read_file(folder / ".window-state.json"),
                    ::testing::HasSubstr(base::format("\"width\": {},\n    \"height\": {},\n    \"x\": {},\n    \"y\": {},",
                                                      c.shown.width, c.shown.height, c.shown.x, c.shown.y)));
    }
}

// With a permissive umask the data folder must come out 0700 and its files 0600, while a mode the
// user sets on config.json survives the next save.
TEST(DesktopExecutable, ItsFilesAndFolderAreTheUsersAloneAndAReplacedFileKeepsItsMode) {
    test::Host host;
    host.own_watcher();
    // Keeps the permission bits plus setuid, setgid and sticky; a failed stat gives 0, which
    // matches none of the expected modes.
    auto mode_of = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // One full run: wait for both the tray icon and the window, quit with item 9, expect code 0,
    // then clear registered so the next run waits for its own icon.
    auto run_and_quit = [&](const char* name) {
        Program program(name);
        ASSERT_TRUE(eventually([&] { return (!host.registered.empty() && test::shown_windows_titled("Vindora") == 1) ||
                                            program.ended(); }));
        ASSERT_FALSE(program.ended()) << "status " << program.status();
        host.click(9);  // Beenden
        ASSERT_TRUE(program.wait_for_end(10s));
        EXPECT_EQ(WEXITSTATUS(program.status()), 0);
        host.registered.clear();
    };
    // The program's umask is the usual one, which leaves files open to others to read.
    mode_t saved = ::umask(022);
    const fs::path folder = scratch.root / "exe-modes" / "config" / "app.vindora.desktop";
    run_and_quit("exe-modes");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "config.json"), 0600u);
    EXPECT_EQ(mode_of(folder / ".window-state.json"), 0600u);

    // The user's own choice stays.
    fs::permissions(folder / "config.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    run_and_quit("exe-modes");
    EXPECT_EQ(mode_of(folder / "config.json"), 0640u);
    EXPECT_EQ(mode_of(folder / ".window-state.json"), 0600u);
    ::umask(saved);
}

using test::DesktopApp;

// In-process: the real context and the setup page, whose client-info element is filled through the
// bridge.
TEST_F(DesktopApp, TheSetupPageGetsTheClientInfoThroughTheBridge) {
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; })) << "no window main";
    EXPECT_EQ(wait_for("document.getElementById('client-info')?.textContent"), kClientInfo);
}

TEST_F(DesktopApp, ACallWithoutTheBridgeKeyGetsNoAnswer) {
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; }));
    ASSERT_EQ(wait_for("document.getElementById('client-info')?.textContent"), kClientInfo);
    // Page scripts have no handler to post to; the one script world that has
    // one gets nothing for a call without the key either.
    const char* world = shell::webkitgtk::kBridgeWorldName;
    ::testing::internal::CaptureStderr();
    // Posts straight to the message handler in the bridge's own world, with a message that carries
    // no key. The timer writes 'timeout' after 1 s unless a callback ran first, and the final
    // 'posted' gives the evaluation a value, so has_value shows the script ran.
    ASSERT_TRUE(evaluate(R"(
      window.webkit.messageHandlers.vindora
          .postMessage({sender: location.href, message: JSON.stringify({cmd: 'get_client_info', args: {}})})
        .then(v => { window.rawAnswer = 'answer: ' + v; }, e => { window.rawAnswer = 'error: ' + e; });
      setTimeout(() => { if (!window.rawAnswer) window.rawAnswer = 'timeout'; }, 1000);
      'posted')", world).has_value());
    // Read in the bridge world, where rawAnswer was set.
    EXPECT_EQ(wait_for("window.rawAnswer", world), "timeout");
    // The drop is logged with the sender's URL; stderr was captured just before the post.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("page call without the bridge key from vindora://localhost/setup.html dropped\n"));
}

// A page served over plain http calls the same command that the setup page gets answered, and it
// must be refused by the access check.
TEST_F(DesktopApp, APageOfAnotherOriginIsRefused) {
    fs::path site = scratch.root / "site";
    fs::create_directories(site);
    std::ofstream(site / "foreign.html") << R"(<!doctype html><meta charset="utf-8"><title>foreign</title>
<script>
  window.__VINDORA__.core.invoke('get_client_info')
    .then(v => { window.result = 'answer: ' + v; }, e => { window.result = 'error: ' + e; });
</script>)";
    test::FileServer server(site);
    ASSERT_GT(server.port(), 0) << "the web server did not start";
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; }));
    webkit_web_view_load_uri(main_view(), server.url("/foreign.html").c_str());
    // Yields null until the http page is current, so the result is never read from the setup page
    // that showed before.
    EXPECT_EQ(wait_for("location.protocol === 'http:' ? window.result : null"),
              "error: Command get_client_info not allowed by ACL");
}

// The real context's policy with a table of two pages: one whose inline script
// is listed by its hash, one whose script differs from the hash it lists.
// A first start of the program with a fresh data folder, driven with the
// real pointer and keyboard; then a start of the executable with the file it wrote.
TEST_F(DesktopApp, AFirstStartConnectsToTheTypedServerAndALaterStartGoesStraightThere) {
    // A first start with a fresh data folder: type the server address into the setup page with the
    // real keyboard and connect. Then a later start of the executable, using the stored file, must
    // go straight to the server without a probe.
    test_support::HttpsTestServer server(test_support::HttpsTestServer::Mode::plain);
    server.route("/api-proxy/health/version", {.body = R"({"version":"2.4.1"})"});
    server.route("/", {.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                       .body = "<!doctype html><title>Vindora-Server</title><p>Willkommen</p>"});
    const std::string address = server.url("/");
    // The query the program appends when it loads the server page; both starts must request
    // exactly this target.
    const std::string server_page = "/?desktop=1&dv=1.8.0&dc=af78157&dos=windows";
    // Targets of the requests the server received, in the order they arrived.
    auto targets = [&] {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.target);
        return out;
    };
    const fs::path config = scratch.root / "config" / "app.vindora.desktop" / "config.json";
    ASSERT_FALSE(fs::exists(config)) << "not a first start";

    ASSERT_EQ(wait_for("document.getElementById('client-info')?.textContent"), kClientInfo) << "no setup page";
    click_element("server-url");
    ASSERT_EQ(wait_for("document.activeElement?.id"), "server-url") << "the click did not reach the field";
    ASSERT_TRUE(test::type_text(address));
    // Waits until the field holds exactly the typed address; the Json dump quotes and escapes the
    // address as a script string literal.
    ASSERT_EQ(wait_for("(() => { const v = document.getElementById('server-url').value; return v === " +
                       shell::Json(address).dump() + " ? v : null; })()"),
              address)
        << "the typing did not reach the field";
    click_element("connect-btn");

    // address is url("/") and already ends in '/', so the leading '/' of server_page is dropped:
    // for example ".../" + "?desktop=1…".
    const std::string loaded = address + server_page.substr(1);
    EXPECT_EQ(wait_for("location.href === " + shell::Json(loaded).dump() + " ? location.href : null"), loaded);
    // Exactly one version probe before the page load.
    EXPECT_THAT(targets(), ::testing::ElementsAre("/api-proxy/health/version", server_page));
    // The config file is compared byte for byte, including its two-space indentation.
    EXPECT_EQ(shell::testing::read_file(config), "{\n  \"server_url\": \"" + address + "\"\n}");

    // The executable, with that file in a data folder of its own. The first
    // start still runs in this process and is the running copy of this test's
    // runtime folder, so the later one gets a runtime folder of its own.
    const fs::path later = scratch.root / "later-start" / "config" / "app.vindora.desktop";
    fs::create_directories(later);
    fs::copy_file(config, later / "config.json");
    Program program("later-start", {}, RuntimeFolder::own);
    ASSERT_TRUE(program.started());
    // The third request can only come from the later start, since the first start made two.
    ASSERT_TRUE(eventually([&] { return targets().size() >= 3 || program.ended(); }));
    EXPECT_THAT(targets(), ::testing::ElementsAre("/api-proxy/health/version", server_page, server_page))
        << "straight to the stored server, without a probe";
    EXPECT_FALSE(program.ended()) << "status " << program.status();
}

class DesktopAppWithTestPages : public DesktopApp {
protected:
    // Builds the real context from csp_pages, whose two pages are loaded below.
    lib::StartOptions options() override {
        lib::StartOptions options;
        options.build_context = [] { return config::build_generated_context(config::test::csp_pages()); };
        return options;
    }

    // Navigates main, then waits until the title is the page name up to its first '.' (hashed.html
    // gives 'hashed') and the document is complete. It returns String(window.ran), which is
    // "undefined" when the page's script did not run.
    std::string ran_on(const std::string& page) {
        navigate_main("vindora://localhost/" + page);
        return wait_for("document.title === '" + page.substr(0, page.find('.')) +
                        "' && document.readyState === 'complete' ? String(window.ran) : null");
    }
};

TEST_F(DesktopAppWithTestPages, AnInlineScriptRunsOnlyWhenItMatchesItsListedHash) {
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; }));
    EXPECT_EQ(ran_on("hashed.html"), "hashed");
    EXPECT_EQ(ran_on("tampered.html"), "undefined");
}

// The program on pages that the user clicks through with the real pointer;
// facility commands pass the access check with a scope for web and mail
// addresses, so that only the pages' own rules decide what opens.
class DesktopAppClicked : public DesktopApp {
protected:
    // The first two patterns cover every case below where something opens; which clicks actually
    // open is left to the handlers for the pages.
    lib::StartOptions options() override {
        lib::StartOptions options;
        options.build_context = [] {
            auto context = config::build_generated_context(config::test::link_pages());
            shell::Json allow = shell::Json::array({{{"url", "mailto:*"}}, {{"url", "https://*"}}, {{"url", "http://*"}}});
            // One scope, made from the allow list and an empty second list.
            context.authority = std::make_shared<shell::testing::GrantingAuthority>(
                std::vector<shell::CommandScope>{{allow.get<std::vector<shell::Json>>(), {}}});
            return context;
        };
        return options;
    }

    // Loads url in window main and waits until its document is complete.
    void load(const std::string& url) {
        // The URL is placed inside single quotes without escaping, so callers pass URLs that
        // contain no quote.
        ASSERT_TRUE(run_until([&] { return main_view() != nullptr; })) << "no window main";
        navigate_main(url);
        ASSERT_EQ(wait_for("location.href === '" + url + "' && document.readyState === 'complete' ? 'ready' : null"),
                  "ready");
        // Drawn where the pointer goes.
        auto until = std::chrono::steady_clock::now() + 200ms;
        (void)run_until([&] { return std::chrono::steady_clock::now() > until; });
    }

    // Turns the main loop for the given time; the result is ignored because the condition depends
    // on nothing but the clock.
    void settle(std::chrono::milliseconds time) {
        auto until = std::chrono::steady_clock::now() + time;
        (void)run_until([&] { return std::chrono::steady_clock::now() > until; });
    }

    // No file in the download folder or the home folder, not even a partial one.
    static ::testing::AssertionResult nothing_downloaded() {
        // Both folders are under scratch.root; the first regular file found fails the check and is
        // named in the message.
        for (const char* folder : {"downloads", "home"}) {
            for (const auto& entry : fs::recursive_directory_iterator(scratch.root / folder)) {
                if (entry.is_regular_file()) return ::testing::AssertionFailure() << "written: " << entry.path();
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// Clicks each link on an http page with the real pointer and records what reaches the browser.
// After every click the page must still be loaded with its marker, and nothing may be written to
// disk.
TEST_F(DesktopAppClicked, OnAServerPageOnlyWebLinksOpenInTheBrowserAndThePageStays) {
    fs::path site = scratch.root / "server";
    fs::create_directories(site);
    // 100000 bytes, so a download that had started would leave a visible file.
    std::ofstream(site / "report.bin", std::ios::binary) << std::string(100000, 'x');
    // Each element is fixed at 40 px high, 50 px below the one before, so the pointer aimed at one
    // element never lands on another.
    std::ofstream(site / "app.html") << R"html(<!doctype html><meta charset="utf-8"><title>server</title>
<style>a, button { position: fixed; left: 0; width: 300px; height: 40px; display: block; margin: 0; }</style>
<a id="blank" style="top: 0" target="_blank" href="https://vindora.example/hilfe">Hilfe</a>
<a id="blank-mail" style="top: 50px" target="_blank" href="mailto:team@vindora.example">Mail</a>
<a id="page" style="top: 100px" href="https://vindora.example/seite">Seite</a>
<a id="mail" style="top: 150px" href="mailto:office@vindora.example">Office</a>
<a id="file" style="top: 200px" href="/report.bin" download>Bericht</a>
<a id="data" style="top: 250px" href="data:text/plain,Hallo" download="notiz.txt">Notiz</a>
<a id="blob" style="top: 300px" download="blob.txt">Blob</a>
<button id="open" style="top: 350px" onclick="window.open('https://vindora.example/fenster')">Fenster</button>
<script>
  document.getElementById('blob').href = URL.createObjectURL(new Blob(['Bericht']));
  window.marker = 'unchanged';
</script>)html";
    test::FileServer server(site);
    ASSERT_GT(server.port(), 0) << "the web server did not start";
    const std::string page = server.url("/app.html");
    load(page);

    // button 1 is the left button and 2 the middle; an empty opened means the browser list must
    // not grow.
    struct Case {
        const char* name;
        const char* id;
        int button;
        test::Modifiers held;
        std::string opened;  // empty: nothing opens
    } cases[] = {
        {"new-window target", "blank", 1, {}, "https://vindora.example/hilfe"},
        {"mail with a new-window target", "blank-mail", 1, {}, ""},
        {"ctrl", "page", 1, {.ctrl = true}, "https://vindora.example/seite"},
        {"shift", "page", 1, {.shift = true}, "https://vindora.example/seite"},
        {"middle button", "page", 2, {}, "https://vindora.example/seite"},
        {"ctrl on mail", "mail", 1, {.ctrl = true}, ""},
        {"window.open", "open", 1, {}, "https://vindora.example/fenster"},
        {"download", "file", 1, {}, server.url("/report.bin")},
        {"data download", "data", 1, {}, ""},
        {"blob download", "blob", 1, {}, ""},
    };
    // browser is shared by every test in this file, so the expectation starts from whatever it has
    // already recorded.
    std::vector<std::string> expected = browser.urls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click_element(c.id, c.button, c.held);
        // Nothing is awaited when nothing is to open, so a fixed pause gives a wrong open time to
        // show up before the comparison.
        if (c.opened.empty()) {
            settle(500ms);
        } else {
            expected.push_back(c.opened);
            EXPECT_TRUE(run_until([&] { return browser.urls().size() >= expected.size(); }))
                << "nothing reached the browser";
        }
        EXPECT_EQ(browser.urls(), expected);
        // Both the same URL and the unchanged marker are needed: a reload to the same address
        // would reset the marker.
        EXPECT_EQ(evaluate("location.href + ' ' + window.marker"), page + " unchanged") << "the page went away";
        EXPECT_TRUE(nothing_downloaded());
    }
}

// On the program's own page, the opener's command handles a mail link and a Ctrl click; the page
// stays in place.
TEST_F(DesktopAppClicked, OnTheProgramsOwnPageTheOpenerTakesOverTheClick) {
    load("vindora://localhost/links.html");
    // A mail link opens through the opener's command (the new-window
    // handler would open nothing for it), and so does a Ctrl click.
    const auto before = browser.urls().size();
    click_element("mail");
    ASSERT_TRUE(run_until([&] { return browser.urls().size() == before + 1; }));
    click_element("page", 1, {.ctrl = true});
    ASSERT_TRUE(run_until([&] { return browser.urls().size() == before + 2; }));
    auto urls = browser.urls();
    // The new entries must arrive in click order: the mail link first, then the Ctrl-clicked page.
    EXPECT_THAT(std::vector<std::string>(urls.begin() + static_cast<std::ptrdiff_t>(before), urls.end()),
                ::testing::ElementsAre("mailto:team@vindora.example", "https://vindora.example/seite"));
    EXPECT_EQ(evaluate("location.href"), "vindora://localhost/links.html");
}

}  // namespace
}  // namespace vindora
