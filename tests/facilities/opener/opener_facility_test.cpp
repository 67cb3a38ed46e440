/*
 * Tests the opener facility in three layers. url_pattern_matches is a glob in which only * is
 * special. url_allowed_by_scopes combines allow and deny entries across every scope a call
 * carries. The open_url page command is checked against those scopes before anything reaches the
 * recording opener. open_in_browser is the program's own call: it skips scopes, and without the
 * facility it stops the program with a Panic. Each fixture test first builds the application with
 * a granting authority holding the given scopes, starts it and opens window main.
 */
#include "facilities/opener/opener_facility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/fatal.hpp"
#include "facilities/opener/url_scope.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"
#include "support/recording_opener.hpp"

namespace vindora::facilities::opener {
namespace {

using shell::CommandScope;
using shell::Json;
using ::testing::ElementsAre;

// A star matches any run, including an empty one; every other character, ? and brackets included,
// matches only itself, case-sensitively. The whole URL must be covered, so a trailing slash or a
// leading space makes the match fail.
TEST(UrlPattern, StarStandsForAnyRunAndEverythingElseForItself) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"https://*", "https://vindora.example/a/b?c=1#d", true},
        {"https://*", "https://", true},
        {"https://*", "http://vindora.example/", false},
        {"https://*", "HTTPS://vindora.example/", false},
        {"https://*", " https://vindora.example/", false},
        {"mailto:*", "mailto:team@vindora.example", true},
        {"*", "", true},
        {"*", "anything at all", true},
        {"", "", true},
        {"", "x", false},
        {"https://*.example/*", "https://docs.vindora.example/a", true},
        {"https://*.example/*", "https://vindora.example.evil/a", false},
        {"*ab", "aab", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a**b", "ab", true},
        {"https://vindora.example/?", "https://vindora.example/x", false},
        {"https://vindora.example/[a]", "https://vindora.example/[a]", true},
        {"https://vindora.example", "https://vindora.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " against " << c.url;
    }
    // Many stars against a long text that fails at the end still ends at once.
    EXPECT_FALSE(url_pattern_matches("*a*a*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

// One scope with two allow entries, https and http, and no deny entries.
std::vector<CommandScope> web_scope() {
    return {CommandScope{{Json{{"url", "https://*"}}, Json{{"url", "http://*"}}}, {}}};
}

// An allow entry must be an object whose url is a string; anything else allows nothing. A matching
// deny entry in any scope wins over allows in all the others, and no scopes at all allow nothing.
TEST(UrlScopes, AllowedBySomeAllowEntryAndNoDenyEntry) {
    struct Case {
        const char* name;
        std::vector<CommandScope> scopes;
        const char* url;
        bool allowed;
    } cases[] = {
        {"https", web_scope(), "https://vindora.example/", true},
        {"http", web_scope(), "http://192.0.2.10:8080/", true},
        {"mailto", web_scope(), "mailto:team@vindora.example", false},
        {"tel", web_scope(), "tel:+49301234567", false},
        {"custom scheme", web_scope(), "vindora-custom://run", false},
        {"file", web_scope(), "file:///etc/passwd", false},
        {"no scope", {}, "https://vindora.example/", false},
        {"empty scope", {CommandScope{}}, "https://vindora.example/", false},
        {"denied in the same scope",
         {CommandScope{{Json{{"url", "https://*"}}}, {Json{{"url", "https://evil.example/*"}}}}},
         "https://evil.example/x", false},
        {"denied in another scope",
         {web_scope()[0], CommandScope{{}, {Json{{"url", "*evil*"}}}}}, "https://evil.example/x", false},
        {"allowed by a second scope",
         {CommandScope{{Json{{"url", "mailto:*"}}}, {}}, web_scope()[0]}, "https://vindora.example/", true},
        {"entries that are no patterns",
         {CommandScope{{Json("https://*"), Json{{"url", 1}}, Json{{"path", "*"}}, Json::array()}, {}}},
         "https://vindora.example/", false},
        {"a deny entry that is no pattern denies nothing",
         {CommandScope{{Json{{"url", "https://*"}}}, {Json("https://*"), Json{{"url", nullptr}}}}},
         "https://vindora.example/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_allowed_by_scopes(c.scopes, c.url), c.allowed) << c.name;
    }
}

class OpenerFacilityTest : public ::testing::Test {
protected:
    // The authority holds the scopes each open_url call is judged by. The application is started
    // and window main opened before any call.
    void start(std::vector<CommandScope> scopes) {
        auto context = shell::testing::test_context();
        context.authority = std::make_shared<shell::testing::GrantingAuthority>(std::move(scopes));
        shell::Builder builder;
        builder.facility(std::make_unique<OpenerFacility>(opener));
        auto built = builder.build(std::move(context), backend, trays);
        ASSERT_TRUE(built.ok()) << built.message();
        app.emplace(std::move(built).value());
        ASSERT_TRUE(app->start({}).ok());
        auto window = app->handle().build_window({.label = "main", .page = "setup.html"});
        ASSERT_TRUE(window.ok()) << window.message();
        page = backend.window("main");
    }

    // A page call's answer: the value or "error: " and the error text.
    std::string call(Json args) {
        auto answer = page->invoke("plugin:opener|open_url", std::move(args));
        // Lets the facility and the opener run before the answer is read; an unanswered call comes
        // back as text.
        backend.run_until_idle();
        if (!answer->answered) return "<no answer>";
        return answer->ok ? answer->value.dump() : "error: " + answer->value.get<std::string>();
    }

    // The fixture shares the opener with the facility, so the test can read opened and set fail.
    std::shared_ptr<test::RecordingOpener> opener = std::make_shared<test::RecordingOpener>();
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    shell::fake::FakeWindow* page = nullptr;
};

TEST_F(OpenerFacilityTest, OpenUrlOpensWhatTheCallsScopeAllowsAndNothingElse) {
    start(web_scope());
    struct Case {
        Json args;
        std::string answer;
        bool opened;
    } cases[] = {
        {{{"url", "https://vindora.example/hilfe"}}, "null", true},
        {{{"url", "http://192.0.2.10:8080/"}}, "null", true},
        {{{"url", "mailto:team@vindora.example"}},
         "error: The URL mailto:team@vindora.example is not allowed by the scope of this command.", false},
        {{{"url", "vindora-custom://run"}},
         "error: The URL vindora-custom://run is not allowed by the scope of this command.", false},
        {Json::object(),
         "error: invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
         "required key url",
         false},
        {{{"url", 7}},
         "error: invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `7`, expected a "
         "string",
         false},
    };
    for (const auto& c : cases) {
        // Cleared so each case checks only its own opening.
        opener->opened.clear();
        EXPECT_EQ(call(c.args), c.answer) << c.args.dump();
        if (c.opened) {
            // An allowed URL is handed to the opener unchanged, exactly once.
            EXPECT_THAT(opener->opened, ElementsAre(c.args["url"].get<std::string>()));
        } else {
            EXPECT_TRUE(opener->opened.empty()) << c.args.dump();
        }
    }
    // An opener failure becomes the error text unchanged.
    opener->fail = "No application is registered as handling this file";
    EXPECT_EQ(call({{"url", "https://vindora.example/"}}), "error: No application is registered as handling this file");
}

TEST_F(OpenerFacilityTest, ACallWithoutAScopeOpensNothing) {
    // Without scopes, even an allowed command opens nothing.
    start({});
    EXPECT_EQ(call({{"url", "https://vindora.example/"}}),
              "error: The URL https://vindora.example/ is not allowed by the scope of this command.");
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(OpenerFacilityTest, OpenInBrowserIsTheProgramsOwnCallWithoutAScope) {
    start({});
    // A custom scheme that the page command would refuse opens here, because no scope is
    // consulted.
    EXPECT_TRUE(open_in_browser(app->handle(), "vindora-custom://run").ok());
    opener->fail = "Operation not supported";
    auto failed = open_in_browser(app->handle(), "https://vindora.example/");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "Operation not supported");
    // The URL whose opening failed was still handed to the opener.
    EXPECT_THAT(opener->opened, ElementsAre("vindora-custom://run", "https://vindora.example/"));
}

TEST(OpenInBrowser, WithoutTheFacilityTheProgramStops) {
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    // Built without the opener facility, so its state was never managed.
    auto app = shell::Builder().build(shell::testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    try {
        (void)open_in_browser(app->handle(), "https://vindora.example/");
        ADD_FAILURE() << "no stop";
    } catch (const base::Panic& panic) {
        // The stop arrives as a base::Panic naming the missing state type.
        EXPECT_STREQ(panic.what(), "state() called before manage() for vindora_shell::Opener");
    }
}

}  // namespace
}  // namespace vindora::facilities::opener
