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

#include "config/context.hpp"
#include "desktop_app.hpp"
#include "lib/run_app.hpp"
#include "shell/webkitgtk/bridge.hpp"
#include "shell/webkitgtk/test_support.hpp"
#include "window_manager.hpp"

namespace vindora::config::test {
AssetTable csp_pages();
}

namespace vindora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const test::ScratchHome scratch;

const char* const kClientInfo = "Vindora-App 1.8.0 · Stand af78157";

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

// The executable, started with a configuration folder and a screenshot file
// of its own; ended at the latest when the test ends.
class Program {
public:
    explicit Program(const std::string& name) : home_(scratch.root / name) {
        fs::create_directories(home_ / "config");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
            setenv("VINDORA_SCREENSHOT", screenshot().c_str(), 1);
            execl(VINDORA_DESKTOP_EXE, VINDORA_DESKTOP_EXE, nullptr);
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !ended()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    // Taken once window main shows its page.
    fs::path screenshot() const { return home_ / "screen.png"; }
    // Waits until the screenshot exists or the program ends.
    void wait_for_screenshot() {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(screenshot()) && !ended() && std::chrono::steady_clock::now() < deadline) usleep(20000);
    }
    // Waits for the program to end; answers whether it did.
    bool wait_for_end(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ended() && std::chrono::steady_clock::now() < deadline) usleep(20000);
        return ended();
    }
    bool ended() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    int status() const { return status_; }

private:
    fs::path home_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

TEST(DesktopExecutable, ShowsTheSetupPageInWindowMain) {
    Program program("exe");
    ASSERT_TRUE(program.started());
    program.wait_for_screenshot();
    std::string windows = run_command("xwininfo -root -tree");
    ASSERT_FALSE(program.ended()) << "the program ended early, status " << program.status();
    ASSERT_TRUE(fs::exists(program.screenshot())) << "no screenshot of window main";
    EXPECT_GT(fs::file_size(program.screenshot()), 1000u);
    EXPECT_THAT(windows, ::testing::HasSubstr("\"Vindora\": (\"vindora-desktop\""));
}

TEST(DesktopExecutable, ClosingWindowMainEndsTheProgramWithCodeZero) {
    Program program("exe-close");
    ASSERT_TRUE(program.started());
    program.wait_for_screenshot();
    ASSERT_FALSE(program.ended()) << "the program ended early, status " << program.status();
    ASSERT_EQ(test::close_windows_titled("Vindora"), 1) << "window main was not found";
    ASSERT_TRUE(program.wait_for_end(10s)) << "the program kept running after its window was closed";
    ASSERT_TRUE(WIFEXITED(program.status())) << "status " << program.status();
    EXPECT_EQ(WEXITSTATUS(program.status()), 0);
}

using test::DesktopApp;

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
    ASSERT_TRUE(evaluate(R"(
      window.webkit.messageHandlers.vindora.postMessage(JSON.stringify({cmd: 'get_client_info', args: {}}))
        .then(v => { window.rawAnswer = 'answer: ' + v; }, e => { window.rawAnswer = 'error: ' + e; });
      setTimeout(() => { if (!window.rawAnswer) window.rawAnswer = 'timeout'; }, 1000);
      'posted')", world).has_value());
    EXPECT_EQ(wait_for("window.rawAnswer", world), "timeout");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("page call without the bridge key from vindora://localhost/setup.html dropped\n"));
}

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
    EXPECT_EQ(wait_for("location.protocol === 'http:' ? window.result : null"),
              "error: Command get_client_info not allowed by ACL");
}

// The real context's policy with a table of two pages: one whose inline script
// is listed by its hash, one whose script differs from the hash it lists.
class DesktopAppWithTestPages : public DesktopApp {
protected:
    lib::StartOptions options() override {
        lib::StartOptions options;
        options.build_context = [] { return config::build_generated_context(config::test::csp_pages()); };
        return options;
    }

    std::string ran_on(const std::string& page) {
        webkit_web_view_load_uri(main_view(), ("vindora://localhost/" + page).c_str());
        return wait_for("document.title === '" + page.substr(0, page.find('.')) +
                        "' && document.readyState === 'complete' ? String(window.ran) : null");
    }
};

TEST_F(DesktopAppWithTestPages, AnInlineScriptRunsOnlyWhenItMatchesItsListedHash) {
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; }));
    EXPECT_EQ(ran_on("hashed.html"), "hashed");
    EXPECT_EQ(ran_on("tampered.html"), "undefined");
}

}  // namespace
}  // namespace vindora
