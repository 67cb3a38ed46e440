/*
 * Runs the shell's page bridge end to end on the fake backend. The fixture builds an application
 * with two test facilities and an invoke handler, then opens the "main" window on setup.html. Each
 * test sends calls from that window, turns the fake event loop and reads the answers. A call first
 * passes the authority's check. It then goes either to the program's handler or, for names of the
 * form "plugin:<facility>|<command>", to the facility of that name. The handler records each call
 * it sees, so a test can show that a refused or unheard call never reached it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/builder.hpp"
#include "shell/command_authority.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "test_context.hpp"

namespace vindora::shell {
namespace {

using fake::FakeBackend;

// Facility named "store" that takes only "get" and echoes back the arguments it was handed, so a
// test can see which facility took a call and with what.
class Echo final : public Facility {
public:
    std::string_view name() const override { return "store"; }
    // Returning false leaves the command untaken, and FacilityCommandsGoToTheFacilityByName shows
    // that the caller then gets a not-available answer.
    bool on_command(std::string_view command, Invoke& call) override {
        if (command != "get") return false;
        call.responder.resolve(Json{{"facility", "store"}, {"args", call.args}});
        return true;
    }
};

// Answers open_url with the scopes the check gave the call.
class ScopeEcho final : public Facility {
public:
    std::string_view name() const override { return "opener"; }
    bool on_command(std::string_view command, Invoke& call) override {
        if (command != "open_url") return false;
        Json scopes = Json::array();
        // One {"allow", "deny"} entry per scope of the grant, in the grant's order; with no scopes
        // the answer is an empty array.
        for (const auto& scope : call.grant.scopes) scopes.push_back({{"allow", scope.allow}, {"deny", scope.deny}});
        call.responder.resolve(scopes);
        return true;
    }
};

// Lets every command through, so the routing after the check can be seen.
class OpenAuthority final : public Authority {
public:
    // Ignores both the origin and the command, and its empty Grant means a facility reached
    // through it sees no scopes.
    base::Result<Grant> check(const CallOrigin&, std::string_view) const override { return Grant{}; }
    base::Result<void> add_runtime_capability(const Capability&) override { return base::success(); }
};

// The backend and tray service are declared before `app`, so members are destroyed in reverse
// order and the application goes before the fakes it was built on.
struct BridgeTest : ::testing::Test {
    FakeBackend backend;
    fake::FakeTrayService trays;
    std::optional<Application> app;
    fake::FakeWindow* window = nullptr;
    // Every call the invoke handler saw, as "command@window label", for example
    // "get_client_info@main".
    std::vector<std::string> dispatched;

    // Must run at the start of each test, because `window` stays null until it does; the window
    // pointer belongs to the backend and is looked up by label once build_window succeeds.
    void build(std::shared_ptr<Authority> authority = nullptr) {
        Builder builder;
        builder.facility(std::make_unique<Echo>());
        builder.facility(std::make_unique<ScopeEcho>());
        // For a name this handler does not know it returns false, and the shell then answers
        // "Command <name> not found"; names match exactly, so "Save_server_url" and
        // "save_server_url2" both miss.
        builder.invoke_handler([this](const ApplicationHandle&, Invoke& call) {
            dispatched.push_back(call.command + "@" + call.origin.window_label);
            if (call.command == "get_client_info") {
                call.responder.resolve("Vindora-App 1.8.0 · Stand af78157");
                return true;
            }
            if (call.command == "save_server_url") {
                // On failure the message of string_arg becomes the page's rejection unchanged;
                // extra keys such as "extra" do not stop a call that has a string "url".
                auto url = call.string_arg("url");
                if (!url) {
                    call.responder.reject(url.message());
                } else {
                    call.responder.resolve(nullptr);
                }
                return true;
            }
            // The handler copies the responder into a detached thread and returns true at once, so
            // the answer comes only after the handler has returned.
            if (call.command == "check_server") {
                // Answers later, from a worker.
                std::thread([responder = call.responder] { responder.resolve("2.0.0"); }).detach();
                return true;
            }
            return false;
        });
        auto context = testing::test_context();
        // A null authority is passed on as it is; the tests built this way show local pages
        // reaching the handler while remote pages and facility commands are refused.
        context.authority = std::move(authority);
        auto built = builder.build(std::move(context), backend, trays);
        ASSERT_TRUE(built.ok());
        app.emplace(std::move(built).value());
        ASSERT_TRUE(app->handle().build_window({.label = "main", .page = "setup.html"}).ok());
        window = backend.window("main");
    }
};

TEST_F(BridgeTest, LocalPagesReachTheProgramsCommandsAndGetTheirAnswers) {
    build();
    struct Case {
        std::string command;
        Json args;
        bool ok;
        Json value;
    } cases[] = {
        {"get_client_info", Json::object(), true, "Vindora-App 1.8.0 · Stand af78157"},
        {"save_server_url", {{"url", "https://host/"}, {"extra", 1}}, true, nullptr},
        {"save_server_url", Json::object(), false,
         "invalid args `url` for command `save_server_url`: command save_server_url missing required key url"},
        {"save_server_url", {{"url", 5}}, false,
         "invalid args `url` for command `save_server_url`: invalid type: integer `5`, expected a string"},
        {"Save_server_url", Json::object(), false, "Command Save_server_url not found"},
        {"save_server_url2", Json::object(), false, "Command save_server_url2 not found"},
    };
    for (const auto& c : cases) {
        auto answer = window->invoke(c.command, c.args);
        // Answers only show up once the fake loop has run, so each case turns it until idle before
        // reading.
        backend.run_until_idle();
        ASSERT_TRUE(answer->answered) << c.command;
        EXPECT_EQ(answer->ok, c.ok) << c.command;
        EXPECT_EQ(answer->value, c.value) << c.command;
    }
}

TEST_F(BridgeTest, AnAnswerFromAnotherThreadArrivesThroughTheMainThread) {
    build();
    auto answer = window->invoke("check_server", {{"url", "https://host"}});
    // run_until_idle could return before the worker has posted its answer, so this keeps turning
    // the loop until the flag is set.
    ASSERT_TRUE(backend.run_until([&] { return answer->answered; }));
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, "2.0.0");
}

// Rights come from the document that sent the call, and only the window's
// document is heard: a call of the page being replaced, judged by where the
// window goes, would gain the program's rights.
TEST_F(BridgeTest, CallsAreJudgedByTheirSenderAndOnlyTheWindowsDocumentIsHeard) {
    build();
    // From here the window shows a remote page, and each call names the address it claims to come
    // from.
    window->set_page_url("https://server.example/app");
    // This address differs from the window's only in the fragment, so the call is heard and then
    // refused by the ACL as a remote sender.
    auto remote = window->invoke_from("https://server.example/app#moved", "get_client_info");
    // The local setup page's address while the window shows the remote page is not heard at all,
    // so a page being replaced cannot use the rights of the local one.
    auto old_setup = window->invoke_from("vindora://localhost/setup.html", "get_client_info");
    // about:blank matches the window's page in neither case and gets no answer.
    auto no_origin = window->invoke_from("about:blank", "get_client_info");
    window->set_page_url("vindora://localhost/setup.html");
    // Once the window is back on setup.html, a late call from the remote page is not heard either.
    auto gone_server = window->invoke_from("https://server.example/app", "save_server_url", {{"url", "https://x"}});
    // The query and fragment differ from the window's address, yet this call is heard and allowed;
    // it is the only one that reaches the handler.
    auto local = window->invoke_from("vindora://localhost/setup.html?x#y", "get_client_info");
    backend.run_until_idle();
    ASSERT_TRUE(remote->answered);
    EXPECT_EQ(remote->value, "Command get_client_info not allowed by ACL");
    EXPECT_FALSE(old_setup->answered);
    EXPECT_FALSE(no_origin->answered);
    EXPECT_FALSE(gone_server->answered);
    ASSERT_TRUE(local->answered);
    EXPECT_TRUE(local->ok);
    EXPECT_EQ(dispatched, (std::vector<std::string>{"get_client_info@main"}));
}

TEST_F(BridgeTest, RemotePagesAndFacilityCommandsAreRefusedBeforeAnyHandler) {
    build();
    // A remote page's call to a program command is refused, and check_server never starts its
    // worker.
    window->set_page_url("https://server.example/app");
    auto own = window->invoke("check_server", {{"url", "x"}});
    // The host must equal localhost exactly; "localhost.evil" only shares its first letters and
    // counts as remote.
    window->set_page_url("vindora://localhost.evil/setup.html");
    auto lookalike = window->invoke("get_client_info");
    window->set_page_url("vindora://localhost/setup.html");
    // With no authority granting it, a facility command is refused even from the local page.
    auto facility = window->invoke("plugin:store|get");
    backend.run_until_idle();
    EXPECT_EQ(own->value, "Command check_server not allowed by ACL");
    EXPECT_EQ(lookalike->value, "Command get_client_info not allowed by ACL");
    EXPECT_EQ(facility->value, "Command plugin:store|get not allowed by ACL");
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeTest, CallsWithoutTheBridgeKeyGetNoAnswer) {
    build();
    ::testing::internal::CaptureStderr();
    // post_message sends raw text as the page's message, without the key that the message writer
    // normally puts first.
    auto no_key = window->post_message(R"({"cmd":"get_client_info","args":{}})");
    auto wrong_key = window->post_message(R"({"key":"00000000000000000000000000000000","cmd":"get_client_info"})");
    auto garbage = window->post_message("not json");
    backend.run_until_idle();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(no_key->answered);
    EXPECT_FALSE(wrong_key->answered);
    EXPECT_FALSE(garbage->answered);
    EXPECT_TRUE(dispatched.empty());
    // At least one drop is logged with "bridge key" in its line; the test does not check how many.
    EXPECT_NE(err.find("bridge key"), std::string::npos) << err;
}

TEST_F(BridgeTest, ACallOverTheBoundsIsRefusedWithAReasonAndTheNextCallsWork) {
    build(std::make_shared<OpenAuthority>());
    // This is the writer's shape: the key first, then cmd, then args, whose value each case
    // appends and closes with "}". The call's own object counts as one level, so nested(128) adds
    // 127 brackets and reaches exactly 128 levels.
    const std::string head = R"({"key":")" + window->bridge_key() + R"(","cmd":"plugin:store|get","args":)";
    // A call whose arguments bring the nesting to depth levels, the call counted.
    auto nested = [&](std::size_t depth) { return head + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; };
    // count empty objects in one array.
    auto wide = [&](std::size_t count) {
        std::string args = "[";
        for (std::size_t i = 0; i < count; ++i) args += i ? ",{}" : "{}";
        return head + args + "]}";
    };
    // Each refusal names the bound that was crossed: 128 levels, 262144 bytes or 10000 values.
    const std::string deep_error = "Command plugin:store|get refused: the call is nested deeper than 128 levels";
    const std::string large_error = "Command plugin:store|get refused: the call is larger than 262144 bytes";
    const std::string many_error = "Command plugin:store|get refused: the call holds more than 10000 values";
    struct Case {
        const char* name;
        std::string message;
        bool ok;
        std::string error;
    };
    // nested(n) adds about 2n characters, so nested(100000) is about 200,000 bytes, under the size
    // bound, and fails on depth. nested(200000) is about 400,000 bytes and fails on size, so size
    // is reported when both bounds are crossed. wide(n) is about 3n bytes: 80000 objects come to
    // about 240,000 bytes and fail on the value count alone.
    const Case cases[] = {
        {"at the depth bound", nested(kMaxPageCallDepth), true, ""},
        {"one level deeper", nested(kMaxPageCallDepth + 1), false, deep_error},
        {"far deeper, within the size", nested(100000), false, deep_error},
        {"far deeper and larger", nested(200000), false, large_error},
        {"wide within the bounds", wide(9000), true, ""},
        {"more values than the bound, within the size", wide(80000), false, many_error},
        {"400,000 objects", wide(400000), false, large_error},
        // Not the writer's shape: the key stays unread, the call is dropped.
        {"large without the key first", R"({"args":)" + std::string(kMaxPageCallBytes, ' ') + R"(0,"key":")" +
                                            window->bridge_key() + R"(","cmd":"x"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // The clock spans only post_message; the answer itself is delivered later by
        // run_until_idle.
        auto started = std::chrono::steady_clock::now();
        auto answer = window->post_message(c.message);
        auto spent = std::chrono::steady_clock::now() - started;
        // This well-formed call comes right after each case and must still be answered, so no
        // refusal or drop may leave the bridge unusable.
        auto next = window->invoke("plugin:store|get", {{"key", "next"}});
        backend.run_until_idle();
        auto err = ::testing::internal::GetCapturedStderr();
        // Linear: a bounded message is read in milliseconds natively and well
        // within two seconds in the slowest checking build (ThreadSanitizer
        // without optimisation: about half a second); the re-scanning parser
        // took 31 s for the 400,000 objects.
        EXPECT_LT(spent, std::chrono::milliseconds(2000));
        // Cases with an outcome get an answer and log nothing; the one case with neither is
        // dropped unanswered and must log a line containing "dropped".
        if (c.ok || !c.error.empty()) {
            ASSERT_TRUE(answer->answered);
            EXPECT_EQ(answer->ok, c.ok);
            if (!c.ok) {
                EXPECT_EQ(answer->value, c.error);
            }
            EXPECT_EQ(err, "");
        } else {
            EXPECT_FALSE(answer->answered);
            EXPECT_NE(err.find("dropped"), std::string::npos) << err;
        }
        ASSERT_TRUE(next->answered);
        EXPECT_EQ(next->value, (Json{{"facility", "store"}, {"args", {{"key", "next"}}}}));
    }
}

// An allowed command that no facility takes is answered as not available,
// never as a success.
TEST_F(BridgeTest, FacilityCommandsGoToTheFacilityByName) {
    build(std::make_shared<OpenAuthority>());
    auto get = window->invoke("plugin:store|get", {{"key", "a"}});
    // "store" exists but does not take "nothing", so Echo::on_command returns false.
    auto unknown = window->invoke("plugin:store|nothing");
    // No facility is named "tray", which gives the same not-available answer as an untaken
    // command.
    auto no_facility = window->invoke("plugin:tray|new");
    backend.run_until_idle();
    EXPECT_EQ(get->value, (Json{{"facility", "store"}, {"args", {{"key", "a"}}}}));
    EXPECT_FALSE(unknown->ok);
    EXPECT_EQ(unknown->value, "Command plugin:store|nothing is not available in this program");
    EXPECT_FALSE(no_facility->ok);
    EXPECT_EQ(no_facility->value, "Command plugin:tray|new is not available in this program");
}

TEST_F(BridgeTest, AFacilityGetsTheScopesOfTheEntriesThatAllowedTheCall) {
    PermissionManifest opener;
    opener.name = "opener";
    // Permission "allow-open-url" of manifest "opener" covers the single command open_url.
    opener.permissions.emplace("allow-open-url", Permission{"allow-open-url", {"open_url"}, {}, {}});
    auto authority = std::make_shared<CommandAuthority>(std::vector<PermissionManifest>{opener}, false);
    Capability grant;
    grant.identifier = "test";
    grant.windows = {"main"};
    grant.permissions = {{"opener:allow-open-url", CommandScope{{Json{{"url", "https://*"}}}, {}}}};
    ASSERT_TRUE(authority->add_capability(grant).ok());
    build(authority);
    auto open = window->invoke("plugin:opener|open_url", {{"url", "https://host/"}});
    auto own = window->invoke("get_client_info");
    window->set_page_url("https://server.example/");
    auto remote = window->invoke("plugin:opener|open_url", {{"url", "https://host/"}});
    backend.run_until_idle();
    // The facility got exactly the one entry that allowed the call: its allow scope and an empty
    // deny list.
    EXPECT_EQ(open->value, (Json::array({{{"allow", {{{"url", "https://*"}}}}, {"deny", Json::array()}}})));
    EXPECT_TRUE(own->ok);
    EXPECT_EQ(remote->value, "Command plugin:opener|open_url not allowed by ACL");
}

}  // namespace
}  // namespace vindora::shell
