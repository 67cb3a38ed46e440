// The setup page in the real web view, served under the program's content
// policy, against a host whose five commands the test answers itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/context.hpp"
#include "desktop_app.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/native.hpp"

namespace vindora {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using ::testing::ElementsAre;

// The default answer to get_client_info; the first test expects the client-info line to show it
// exactly as given.
const char* const kClientInfo = "Vindora-App 1.8.0 · Stand af78157";
const char* const kInvalid =
    "Diese Adresse ist ungültig. Bitte geben Sie eine vollständige Adresse ein, z. B. https://vindora.example.com.";
// Shown for any scheme but http and https, such as the ftp and file cases.
const char* const kSchemes = "Es sind nur Adressen mit http oder https erlaubt.";
const char* const kUnencrypted =
    "Hinweis: Diese Verbindung ist unverschlüsselt (http). Für den Produktivbetrieb empfehlen wir https.";
// A rejection text the tests pass through check_server's responder; the page shows it unchanged in
// error-msg.
const char* const kNoServer = "Unter dieser Adresse antwortet kein Vindora-Server.";

// A page call the test's host took, waiting for the test's answer.
struct HostCall {
    std::string command;
    Json args;
    // Kept so that the test can resolve or reject the call later, after looking at the page in
    // between.
    shell::Responder responder;
};

// SetUp does nothing, so no application exists until a test calls open() with the answers it
// needs; each test builds its own application on the native backend with a fake tray service.
class SetupPage : public test::MainPageTest {
protected:
    // The first answer for a command: a value, or an error when failed.
    struct Answer {
        // Resolved as is or, when failed, read as a string and used as the rejection text.
        Json value;
        bool failed = false;
    };

    void SetUp() override {}
    // Its windows hide, so that the next test's page is the only one shown.
    void TearDown() override {
        // open() may have failed before app_ was set, and then there is nothing to finish.
        if (!app_) return;
        (void)app_->finish();
        (void)new shell::Application(std::move(*app_));
    }

    // Opens window main on the setup page; each command listed in answers is
    // answered at once, the others wait for the test.
    void open(std::map<std::string, Answer> answers) {
        // Stored before the build because the handler reads answers_ on every call, including
        // init()'s calls while the page loads.
        answers_ = std::move(answers);
        shell::Builder builder;
        // The handler claims only the five setup commands and returns false for all others; every
        // claimed call is recorded, answered or not, so called() and names() count calls answered
        // at once too.
        builder.invoke_handler([this](const shell::ApplicationHandle&, shell::Invoke& call) {
            static const char* const kNames[] = {"open_server", "check_server", "get_server_url", "get_client_info",
                                                 "save_server_url"};
            if (std::find(std::begin(kNames), std::end(kNames), call.command) == std::end(kNames)) return false;
            calls_.push_back({call.command, call.args, call.responder});
            // The map is not used up: every call of a listed command gets the same Answer, not
            // only the first.
            if (auto it = answers_.find(call.command); it != answers_.end()) {
                answer(calls_.back(), it->second);
            }
            return true;
        });
        // The generated context over the setup asset table supplies setup.html.
        auto built = builder.build(config::build_generated_context(config::setup_asset_table()), *backend_, trays_);
        ASSERT_TRUE(built.ok()) << built.message();
        // Set only after the build succeeded; a failed ASSERT returns from open() early, leaving
        // app_ empty for TearDown.
        app_.emplace(std::move(built).value());
        ASSERT_TRUE(app_->start({}).ok());
        ASSERT_TRUE(app_->handle().build_window({.label = "main", .page = "setup.html", .title = "Vindora",
                                                 .width = 1280, .height = 800}).ok());
        // Waits for the loaded document and its client-info element before the page's start calls
        // are counted.
        ASSERT_EQ(wait_for("document.readyState === 'complete' && document.getElementById('client-info') ? 'ok' : null"),
                  "ok");
        // init() has made its calls once get_server_url has one.
        ASSERT_TRUE(run_until([&] { return called("get_server_url") > 0; })) << "init() never asked for the address";
        // Lets the page apply the answers to its start calls before the test reads the page.
        settle();
    }
    // A null address means nothing is stored, so the page opens in first-start mode; check_server,
    // save_server_url and open_server are left for the test to answer.
    void open() { open({{"get_client_info", {kClientInfo}}, {"get_server_url", {nullptr}}}); }

    static void answer(const HostCall& call, const Answer& a) {
        if (a.failed) {
            call.responder.reject(a.value.get<std::string>());
        } else {
            call.responder.resolve(a.value);
        }
    }

    // Counts calls of command in calls_, whether answered or still pending.
    std::size_t called(const std::string& command) const {
        std::size_t n = 0;
        for (const auto& c : calls_) n += c.command == command;
        return n;
    }
    // Command names in arrival order; init()'s two calls are always the first two, which fixes the
    // indices used in EnterDuringAProbeStartsASecondConnect.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls_) out.push_back(c.command);
        return out;
    }
    // The last call of command, once it has come.
    HostCall& last(const std::string& command) {
        EXPECT_TRUE(run_until([&] { return called(command) > 0; })) << command << " never called";
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
            if (it->command == command) return *it;
        static HostCall none;
        return none;
    }

    // Lets the page's handlers run to their next wait.
    void settle(std::chrono::milliseconds time = 150ms) {
        // The predicate turns true only after the deadline, so run_until keeps running events for
        // the whole span, 150 ms by default.
        auto until = std::chrono::steady_clock::now() + time;
        (void)run_until([&] { return std::chrono::steady_clock::now() > until; });
    }

    void type(const std::string& text) {
        // Assigning value fires no event, so an input event is sent as a user's typing would;
        // Json(text).dump() turns the text into a quoted, escaped script string.
        run("const i = document.getElementById('server-url'); i.value = " + Json(text).dump() +
            "; i.dispatchEvent(new Event('input', {bubbles: true}));");
    }
    void click(const std::string& id) { run("document.getElementById('" + id + "').click();"); }
    void press_enter() {
        // Enter arrives as a keydown on the field itself, where the page listens for it.
        run("document.getElementById('server-url').dispatchEvent("
            "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));");
    }
    // The function wrapper gives each script its own scope, so the const i declared by repeated
    // type() calls never clashes; settle() then lets the page react.
    void run(const std::string& script) {
        (void)evaluate("(() => { " + script + " })(); 'done'");
        settle();
    }

    // What the user sees: each line shown with its text, and the buttons.
    std::string seen() {
        // Lists visible message lines in a fixed order, then the connect button's text with
        // "(disabled)", then cancel only when displayed; an empty first-start form reads just
        // "connect: Verbinden".
        return evaluate(R"((() => {
            const parts = [];
            for (const id of ['current-server', 'error-msg', 'warning-msg', 'info-msg']) {
              const e = document.getElementById(id);
              if (!e.hidden && getComputedStyle(e).display !== 'none') parts.push(id + ': ' + e.textContent);
            }
            const b = document.getElementById('connect-btn');
            parts.push('connect: ' + b.textContent + (b.disabled ? ' (disabled)' : ''));
            const c = document.getElementById('cancel-btn');
            if (getComputedStyle(c).display !== 'none') parts.push('cancel' + (c.disabled ? ' (disabled)' : ''));
            return parts.join(' | ');
          })())").value_or("?");
    }
    std::string text_of(const std::string& id) {
        // textContent gives literal text, so markup that entered as text reads back with its angle
        // brackets.
        return evaluate("document.getElementById('" + id + "').textContent").value_or("");
    }

    shell::Backend& backend() override { return *backend_; }

    // The native backend with this id shows real windows; trays_ stands in for the tray service.
    std::unique_ptr<shell::Backend> backend_ = shell::make_native_backend("org.vindora.test");
    shell::fake::FakeTrayService trays_;
    std::optional<shell::Application> app_;
    std::map<std::string, Answer> answers_;
    std::vector<HostCall> calls_;
};

// At a first start init() asks for the client info, then for the address, and nothing more.
TEST_F(SetupPage, AFirstStartShowsTheEmptyFormUnderThePolicy) {
    open();
    EXPECT_THAT(names(), ElementsAre("get_client_info", "get_server_url"));
    EXPECT_EQ(evaluate("document.title"), "Vindora – Desktop-App einrichten");
    EXPECT_EQ(evaluate("document.documentElement.lang"), "de");
    // The card holds, in order, everything from the mark to the client-info line.
    EXPECT_EQ(evaluate(R"([...document.querySelector('.setup-card').children].map(e =>
                  e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.getAttribute('class') ? '.' +
                  e.getAttribute('class') : '')).join(' '))"),
              "svg.brand-mark h1 p#subtitle.subtitle p#current-server.current-server label p.hint input#server-url "
              "p#error-msg.error-message p#warning-msg.warning-message p#info-msg.info-message button#connect-btn "
              "button#cancel-btn.secondary p#client-info.client-info");
    EXPECT_EQ(evaluate("document.querySelector('.brand-mark').getAttribute('aria-hidden')"), "true");
    // The mark is drawn 56 pixels wide.
    EXPECT_EQ(evaluate("document.querySelector('.brand-mark').getBoundingClientRect().width"), "56");
    EXPECT_EQ(text_of("subtitle"), "Desktop-App einrichten");
    EXPECT_EQ(evaluate("document.querySelector('label').textContent + ' / ' + document.querySelector('.hint').textContent"),
              "Adresse Ihres Vindora-Servers / Das ist die Adresse, unter der Sie Vindora auch im Browser öffnen.");
    EXPECT_EQ(evaluate(R"((() => { const i = document.getElementById('server-url');
                  return [i.type, i.value === '' ? 'empty' : i.value, i.placeholder, i.autocomplete, i.spellcheck,
                          document.activeElement === i ? 'focused' : 'not focused'].join(' '); })())"),
              "url empty https://vindora.example.com off false not focused");
    // Neither message line, current-server line nor cancel button is shown, only the connect
    // button.
    EXPECT_EQ(seen(), "connect: Verbinden");
    EXPECT_EQ(text_of("client-info"), kClientInfo);
    // For a look at the styling.
    std::filesystem::create_directories(VINDORA_SCREENSHOT_DIR);
    EXPECT_TRUE(save_snapshot(VINDORA_SCREENSHOT_DIR "/setup-page.png"));
    // A plain http address passes the check, so the click starts a probe and the button fades
    // while it waits.
    type("http://vindora.firma.de");
    click("connect-btn");
    // Once the button's transition has run.
    EXPECT_EQ(wait_for("getComputedStyle(document.getElementById('connect-btn')).opacity === '0.5' ? 'faded' : null"),
              "faded");
    EXPECT_TRUE(save_snapshot(VINDORA_SCREENSHOT_DIR "/setup-page-busy.png"));
}

// Each case replaces the previous error; the page refuses all of them itself, so check_server is
// never called.
TEST_F(SetupPage, WhatTheCheckRefusesNeverReachesTheHost) {
    open();
    struct Case {
        const char* typed;
        std::string error;
    };
    const Case cases[] = {
        {"", "Bitte geben Sie die Adresse Ihres Vindora-Servers ein."},
        {"   ", "Bitte geben Sie die Adresse Ihres Vindora-Servers ein."},
        {"vindora.firma.de", kInvalid},
        {"https://", kInvalid},
        {"ftp://vindora.firma.de/", kSchemes},
        {"file:///etc/passwd", kSchemes},
    };
    for (const auto& c : cases) {
        type(c.typed);
        click("connect-btn");
        EXPECT_EQ(seen(), "error-msg: " + c.error + " | connect: Verbinden") << c.typed;
    }
    press_enter();
    EXPECT_EQ(seen(), "error-msg: " + std::string(kSchemes) + " | connect: Verbinden");
    EXPECT_EQ(called("check_server"), 0u);
    // Typing hides the error again.
    type("file:///etc/passwd2");
    EXPECT_EQ(seen(), "connect: Verbinden");
}

TEST_F(SetupPage, PlainHttpIsWarnedAboutExceptOnThisComputer) {
    open();
    struct Case {
        const char* typed;
        bool warned;
    };
    const Case cases[] = {
        {"http://localhost:8080", false},  {"http://127.0.0.1", false},         {"http://[::1]:8080", false},
        {"https://vindora.firma.de", false}, {"http://vindora.firma.de", true}, {"http://127.0.0.2", true},
        {"http://localhost.firma.de", true},
    };
    // Each probe is rejected so that the button is usable for the next case; one probe per case,
    // seven in all.
    for (const auto& c : cases) {
        type(c.typed);
        click("connect-btn");
        std::string warning = c.warned ? "warning-msg: " + std::string(kUnencrypted) + " | " : "";
        EXPECT_EQ(seen(), warning + "connect: Prüfe Verbindung … (disabled)") << c.typed;
        // A failed probe puts its error in the warning's place.
        last("check_server").responder.reject(kNoServer);
        settle();
        EXPECT_EQ(seen(), "error-msg: " + std::string(kNoServer) + " | connect: Verbinden") << c.typed;
    }
    EXPECT_EQ(called("check_server"), std::size(cases));
}

TEST_F(SetupPage, ASuccessfulConnectSendsTheNormalisedAddressToBothCommands) {
    open();
    type("  HTTPS://HOST  ");
    click("connect-btn");
    EXPECT_EQ(seen(), "connect: Prüfe Verbindung … (disabled)");
    EXPECT_EQ(last("check_server").args, (Json{{"url", "https://host/"}}));
    EXPECT_EQ(called("save_server_url"), 0u) << "the store waits for the probe";

    // The resolved value is the server's version and appears in the info line.
    last("check_server").responder.resolve("2.4.1");
    ASSERT_TRUE(run_until([&] { return called("save_server_url") == 1; }));
    EXPECT_EQ(last("save_server_url").args, (Json{{"url", "https://host/"}}));
    EXPECT_EQ(seen(), "info-msg: Vindora 2.4.1 gefunden – Verbindung wird hergestellt … | "
                      "connect: Prüfe Verbindung … (disabled)");
    // After the save the page stays busy; loading the server is the host's part.
    last("save_server_url").responder.resolve(nullptr);
    settle();
    EXPECT_EQ(seen(), "info-msg: Vindora 2.4.1 gefunden – Verbindung wird hergestellt … | "
                      "connect: Prüfe Verbindung … (disabled)")
        << "busy while the host loads the server";
}

TEST_F(SetupPage, TheWarningStaysAboveTheInfoDuringTheConnect) {
    open();
    // With a path the address is stored as typed and no slash is added.
    type("http://vindora.firma.de:8080/app");
    click("connect-btn");
    EXPECT_EQ(seen(), "warning-msg: " + std::string(kUnencrypted) + " | connect: Prüfe Verbindung … (disabled)");
    last("check_server").responder.resolve("2.4.1");
    ASSERT_TRUE(run_until([&] { return called("save_server_url") == 1; }));
    EXPECT_EQ(last("save_server_url").args, (Json{{"url", "http://vindora.firma.de:8080/app"}}));
    EXPECT_EQ(seen(), "warning-msg: " + std::string(kUnencrypted) +
                          " | info-msg: Vindora 2.4.1 gefunden – Verbindung wird hergestellt … | "
                          "connect: Prüfe Verbindung … (disabled)");
}

TEST_F(SetupPage, FailuresShowTheHostsTextAndMakeTheButtonUsableAgain) {
    open();
    type("https://host/");
    click("connect-btn");
    // The field keeps its value after a failure, so a second click probes the same address again.
    last("check_server").responder.reject(kNoServer);
    settle();
    EXPECT_EQ(seen(), "error-msg: " + std::string(kNoServer) + " | connect: Verbinden");
    EXPECT_EQ(evaluate("document.getElementById('server-url').value"), "https://host/");

    click("connect-btn");
    last("check_server").responder.resolve("2.4.1");
    ASSERT_TRUE(run_until([&] { return called("save_server_url") == 1; }));
    // A failed save shows the host's text after a fixed prefix.
    last("save_server_url").responder.reject("Not a directory (os error 20)");
    settle();
    EXPECT_EQ(seen(), "error-msg: Die Adresse konnte nicht gespeichert werden: Not a directory (os error 20) | "
                      "connect: Verbinden");
}

TEST_F(SetupPage, HostTextsEnterAsTextNeverAsMarkup) {
    // Markup comes in through every host answer: client info, stored address, version and a
    // rejection.
    open({{"get_client_info", {"<b id=\"injected\">info</b>"}}, {"get_server_url", {"https://h/<img id=injected src=x>"}}});
    type("https://host/");
    click("connect-btn");
    last("check_server").responder.resolve("<i id=\"injected\">1</i>");
    ASSERT_TRUE(run_until([&] { return called("save_server_url") == 1; }));
    EXPECT_EQ(text_of("info-msg"), "Vindora <i id=\"injected\">1</i> gefunden – Verbindung wird hergestellt …");
    last("save_server_url").responder.reject("<img id=\"injected\" src=\"x\">");
    settle();
    EXPECT_EQ(text_of("error-msg"), "Die Adresse konnte nicht gespeichert werden: <img id=\"injected\" src=\"x\">");
    EXPECT_EQ(text_of("client-info"), "<b id=\"injected\">info</b>");
    EXPECT_EQ(text_of("current-server"), "Aktuell verbunden mit: https://h/<img id=injected src=x>");
    // No element with that id exists, so none of the texts was parsed as markup.
    EXPECT_EQ(evaluate("String(document.querySelectorAll('#injected').length)"), "0");
}

TEST_F(SetupPage, EnterDuringAProbeStartsASecondConnect) {
    open();
    type("https://eins.example/");
    press_enter();
    type("https://zwei.example/");
    press_enter();
    // Enter during the pending first probe starts a second one; calls 2 and 3 are the probes,
    // after init()'s two.
    ASSERT_EQ(called("check_server"), 2u);
    EXPECT_EQ(calls_[2].args, (Json{{"url", "https://eins.example/"}}));
    EXPECT_EQ(calls_[3].args, (Json{{"url", "https://zwei.example/"}}));
    // Only the second probe is answered; the first stays pending, and the save gets the second
    // address.
    calls_[3].responder.resolve("2.0.0");
    ASSERT_TRUE(run_until([&] { return called("save_server_url") == 1; }));
    EXPECT_EQ(last("save_server_url").args, (Json{{"url", "https://zwei.example/"}}));
}

TEST_F(SetupPage, AStoredAddressOpensChangeModeAndCancelGoesBack) {
    // A stored address switches the page to change mode: another subtitle, the current-server line
    // and a cancel button.
    open({{"get_client_info", {kClientInfo}}, {"get_server_url", {"https://vindora.firma.de/"}}});
    EXPECT_EQ(text_of("subtitle"), "Server-Adresse ändern");
    EXPECT_EQ(seen(), "current-server: Aktuell verbunden mit: https://vindora.firma.de/ | connect: Verbinden | cancel");
    // The field holds the address, fully selected (25 characters) and focused, so typing replaces
    // it.
    EXPECT_EQ(evaluate(R"((() => { const i = document.getElementById('server-url');
                  return [i.value, i.selectionStart, i.selectionEnd, document.activeElement === i].join(' '); })())"),
              "https://vindora.firma.de/ 0 25 true");

    click("cancel-btn");
    EXPECT_EQ(called("open_server"), 1u);
    // Cancel asks the host to open the stored server, with no arguments.
    EXPECT_EQ(last("open_server").args, Json::object());
    // Cancel stays disabled while open_server is pending; a rejection shows its text and enables
    // it again.
    EXPECT_THAT(seen(), ::testing::EndsWith("cancel (disabled)"));
    last("open_server").responder.reject("Diese Adresse ist ungültig.");
    settle();
    EXPECT_EQ(seen(), "current-server: Aktuell verbunden mit: https://vindora.firma.de/ | error-msg: Diese Adresse "
                      "ist ungültig. | connect: Verbinden | cancel");
    click("cancel-btn");
    EXPECT_EQ(called("open_server"), 2u);
    EXPECT_EQ(called("save_server_url"), 0u) << "cancel stores nothing";
}

TEST_F(SetupPage, FailingStartCallsLeaveTheFirstStartModeQuietly) {
    // A rejected client-info query leaves its line empty, and an empty stored address counts as
    // none.
    open({{"get_client_info", {"Command get_client_info not found", true}}, {"get_server_url", {"", false}}});
    EXPECT_EQ(text_of("client-info"), "");
    EXPECT_EQ(text_of("subtitle"), "Desktop-App einrichten");
    EXPECT_EQ(seen(), "connect: Verbinden");
}

TEST_F(SetupPage, AFailingAddressQueryLeavesTheFirstStartMode) {
    // A client info that is not a string is not shown, and a rejected address query keeps
    // first-start mode.
    open({{"get_client_info", {42}}, {"get_server_url", {"unknown path", true}}});
    EXPECT_EQ(text_of("client-info"), "");
    EXPECT_EQ(seen(), "connect: Verbinden");
}

}  // namespace
}  // namespace vindora
