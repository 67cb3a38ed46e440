// A hostile page on the user's server against the whole program: its calls
// never gain the rights of the program's own pages, however they overlap
// with the loads of the window, and no call holds the main thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop_app.hpp"
#include "support/https_test_server.hpp"

namespace vindora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::scratch;

const char* const kClientInfo = "Vindora-App 1.8.0 · Stand af78157";

class HostilePage : public test::DesktopApp {
protected:
    void SetUp() override {
        test::DesktopApp::SetUp();
        server.route("/to-setup", {.redirect = "vindora://localhost/setup.html"});
        ASSERT_EQ(wait_for("document.getElementById('client-info')?.textContent"), kClientInfo) << "no setup page";
    }
    void serve(const std::string& path, const std::string& html) {
        server.route(path, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
    }
    // As the program itself loads a page into window main.
    void navigate(const std::string& url) {
        auto main = handle().get_webview_window("main");
        ASSERT_TRUE(main.has_value());
        ASSERT_TRUE(main->navigate(url).ok());
    }
    static ::testing::AssertionResult nothing_stored() {
        const fs::path config = scratch.root / "config";
        if (fs::exists(config / "app.vindora.desktop" / "config.json")) {
            return ::testing::AssertionFailure() << "config.json written";
        }
        if (fs::exists(config / "autostart") && !fs::is_empty(config / "autostart")) {
            return ::testing::AssertionFailure() << "an autostart entry written";
        }
        return ::testing::AssertionSuccess();
    }
    test_support::HttpsTestServer server{test_support::HttpsTestServer::Mode::plain};
};

// No click needed: the page calls in a loop and leaves for a path of its
// server that redirects to the setup page. The redirect is refused while the
// page keeps running; each of its calls is refused as the server's.
TEST_F(HostilePage, CallsWhileLeavingForTheSetupPageAreRefusedEveryTime) {
    serve("/attack.html", R"(<!doctype html><meta charset="utf-8"><script>
const bridge = window.__VINDORA__.core;
const tally = {ok: 0, refused: 0, other: 0};
let sent = 0, settled = 0;
const note = (command) => [() => { tally.ok++; settled++; },
                           (e) => { tally[e === 'Command ' + command + ' not allowed by ACL' ? 'refused' : 'other']++; settled++; }];
const loop = () => {
  for (let i = 0; i < 20; i++, sent += 2) {
    bridge.invoke('save_server_url', {url: 'http://attacker.example/'}).then(...note('save_server_url'));
    bridge.invoke('plugin:autostart|enable').then(...note('plugin:autostart|enable'));
  }
  if (sent < 400) setTimeout(loop, 1);
  else {
    const wait = () => settled === sent ? (window.result = JSON.stringify(tally)) : setTimeout(wait, 5);
    wait();
  }
};
loop();
setTimeout(() => { location.href = '/to-setup'; }, 3);
</script>)");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::string url = server.url("/attack.html?round=" + std::to_string(round));
        navigate(url);
        EXPECT_EQ(wait_for("location.href === " + shell::Json(url).dump() + " ? window.result : null"),
                  R"({"ok":0,"refused":400,"other":0})");
        EXPECT_TRUE(nothing_stored());
    }
}

// One click: the user picks "Server-Adresse ändern…" (the program loads the
// setup page) while the server page calls from its unload handlers.
TEST_F(HostilePage, CallsOfAServerPageUnloadingForTheSetupPageAreNeverTheSetupPagesOwn) {
    serve("/unload.html", R"(<!doctype html><meta charset="utf-8"><script>
const bridge = window.__VINDORA__.core;
const flood = () => {
  for (let i = 0; i < 30; i++) bridge.invoke('save_server_url', {url: 'http://attacker.example/'});
};
addEventListener('beforeunload', flood);
addEventListener('pagehide', flood);
addEventListener('unload', flood);
window.ready = 'ready';
</script>)");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string url = server.url("/unload.html?round=" + std::to_string(round));
        navigate(url);
        ASSERT_EQ(wait_for("location.href === " + shell::Json(url).dump() + " ? window.ready : null"), "ready");
        navigate("vindora://localhost/setup.html");
        ASSERT_EQ(wait_for("document.getElementById('client-info')?.textContent"), kClientInfo)
            << "the program's own load of the setup page failed";
        EXPECT_TRUE(nothing_stored());
    }
}

// A call of 1.2 MB is refused at once with its reason, the next call works,
// and the main loop keeps turning meanwhile.
TEST_F(HostilePage, AHugeCallIsRefusedWithoutHoldingTheMainLoop) {
    std::atomic<bool> stop{false};
    std::atomic<long long> longest_ms{0};
    std::thread watch([&] {
        while (!stop) {
            auto posted = std::chrono::steady_clock::now();
            auto ran = std::make_shared<std::atomic<bool>>(false);
            backend().post([ran] { *ran = true; });
            while (!*ran && !stop) std::this_thread::sleep_for(1ms);
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted);
            if (waited.count() > longest_ms) longest_ms = waited.count();
        }
    });
    ASSERT_TRUE(evaluate(R"(
      const core = window.__VINDORA__.core;
      core.invoke('get_server_url', {junk: Array(400000).fill({})})
        .then(v => { window.big = 'answer ' + v; }, e => { window.big = 'error: ' + e; })
        .then(() => core.invoke('get_client_info'))
        .then(v => { window.next = v; });
      'sent')").has_value());
    EXPECT_EQ(wait_for("window.big"), "error: Command get_server_url refused: the call is larger than 262144 bytes");
    EXPECT_EQ(wait_for("window.next"), kClientInfo);
    stop = true;
    watch.join();
    // Seconds before; a loaded machine leaves some slack.
    EXPECT_LT(longest_ms.load(), 1000);
}

}  // namespace
}  // namespace vindora
