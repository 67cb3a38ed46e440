// The grant of the notification commands to the server's origin, with the
// context's real permission data and the notification facility on the fake
// engine: what the server's pages may call afterwards, and what the grant
// writes to standard error.

#include "core/notification_grant.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "base/url/url.hpp"
#include "base/url/uts46.hpp"
#include "config/command_permissions.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"

namespace vindora::core {
namespace {

using namespace std::chrono_literals;
using shell::Json;

constexpr const char* kPatternLine =
    "Benachrichtigungen: keine Berechtigung fuer die Server-Adresse erteilt (Muster nicht bildbar)\n";

TEST(NotificationOrigin, IsSchemeHostAndAPortOtherThanTheDefault) {
    struct Case {
        const char* address;
        const char* origin;
    } cases[] = {
        {"https://host/app/", "https://host"},
        {"https://host:443/", "https://host"},
        {"https://host:8443/x", "https://host:8443"},
        {"http://host:80/", "http://host"},
        {"http://192.168.0.10:3000", "http://192.168.0.10:3000"},
        {"https://my_host.example/", "https://my\\_host.example"},
        {"http://[2001:db8::5]:3000/", "http://\\[2001\\:db8\\:\\:5\\]:3000"},
        {"https://user:secret@Server.Example:8443/p?q=1#f", "https://server.example:8443"},
        {"https://bücher.example/", "https://xn--bcher-kva.example"},
        {"http://0x7f.1/", "http://127.0.0.1"},
    };
    for (const auto& c : cases) {
        auto url = base::url::Url::parse(c.address);
        std::string_view text = c.address;
        bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char b) { return b < 0x80; });
        if (!ascii && !base::url::uts46_available()) {
            // Windows without icu.dll (as under Wine): an invalid domain.
            EXPECT_FALSE(url.ok()) << c.address;
            continue;
        }
        ASSERT_TRUE(url.ok()) << c.address;
        EXPECT_EQ(notification_origin(*url), c.origin) << c.address;
    }
}

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> titles;
};

// The program's parts that the grant touches, with the real permission data.
struct GrantTest : ::testing::Test {
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    shell::fake::FakeWindow* main_window = nullptr;
    shell::fake::FakeWindow* other_window = nullptr;
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();

    void start(std::shared_ptr<shell::Authority> authority = config::command_authority()) {
        shell::Builder builder;
        builder.facility(std::make_unique<facilities::notification::NotificationFacility>(
            [recorded = recorded](const platform::DesktopNotification& n) -> base::Result<void> {
                std::lock_guard lock(recorded->mutex);
                recorded->titles.push_back(n.title);
                return base::success();
            }));
        builder.invoke_handler([](const shell::ApplicationHandle&, shell::Invoke& call) {
            call.responder.resolve("own");
            return true;
        });
        auto context = shell::testing::test_context();
        context.authority = std::move(authority);
        auto built = builder.build(std::move(context), backend, trays);
        ASSERT_TRUE(built.ok()) << built.message();
        app.emplace(std::move(built).value());
        ASSERT_TRUE(app->handle().build_window({.label = "main", .page = "setup.html"}).ok());
        ASSERT_TRUE(app->handle().build_window({.label = "other", .page = "setup.html"}).ok());
        main_window = backend.window("main");
        other_window = backend.window("other");
    }
    void SetUp() override { start(); }

    // Answers "ok" or the error text.
    std::string call(shell::fake::FakeWindow* window, const std::string& page, const std::string& command,
                     Json args = Json::object()) {
        window->set_page_url(page);
        auto answer = window->invoke(command, std::move(args));
        EXPECT_TRUE(backend.run_until([&] { return answer->answered; })) << command;
        return answer->ok ? "ok" : answer->value.get<std::string>();
    }

    std::vector<std::string> shown() {
        EXPECT_TRUE(app->handle().runtime().wait_idle(5s));
        std::lock_guard lock(recorded->mutex);
        return recorded->titles;
    }

    // Grants and answers what it wrote to standard error.
    std::string grant(const std::string& address) {
        ::testing::internal::CaptureStderr();
        grant_server_notifications(app->handle(), address);
        return ::testing::internal::GetCapturedStderr();
    }

    std::size_t entries(const std::string& key) {
        auto* authority = dynamic_cast<shell::CommandAuthority*>(app->handle().context().authority.get());
        return authority ? authority->allowed_commands().at(key).size() : 0;
    }
};

bool granted_once(const std::string& origin) {
    auto origins = granted_notification_origins().lock();
    return std::count(origins->begin(), origins->end(), origin) == 1;
}

TEST_F(GrantTest, TheServersPagesReachTheThreeNotificationCommandsAndNothingElse) {
    const std::string server = "https://grant.example:8443/app/inbox";
    const std::string notify = "plugin:notification|notify";
    const Json options = {{"options", {{"title", "Vom Server"}, {"body", "Text"}}}};
    EXPECT_EQ(call(main_window, server, notify, options), "Command plugin:notification|notify not allowed by ACL");

    EXPECT_EQ(grant("https://grant.example:8443/app/"), "");
    EXPECT_TRUE(granted_once("https://grant.example:8443"));

    EXPECT_EQ(call(main_window, server, notify, options), "ok");
    EXPECT_EQ(call(main_window, "https://grant.example:8443/other/page?x#y", notify, options), "ok");
    EXPECT_EQ(call(main_window, server, "plugin:notification|request_permission"), "ok");
    EXPECT_EQ(call(main_window, server, "plugin:notification|is_permission_granted"), "ok");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Vom Server", "Vom Server"}));

    // Every other key of the table stays refused, and the program's own commands.
    auto table = config::command_authority()->allowed_commands();
    for (const auto& [key, ways] : table) {
        if (key == notify || key == "plugin:notification|request_permission" ||
            key == "plugin:notification|is_permission_granted") {
            continue;
        }
        EXPECT_EQ(call(main_window, server, key), "Command " + key + " not allowed by ACL");
    }
    EXPECT_EQ(call(main_window, server, "check_server"), "Command check_server not allowed by ACL");
    // Not another port or host, not another window.
    EXPECT_EQ(call(main_window, "https://grant.example/app", notify, options),
              "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(call(main_window, "https://grant.example.evil:8443/", notify, options),
              "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(call(other_window, server, notify, options), "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(GrantTest, TheSetupPageStillReachesItsCommandsAndANotifyIsShownOnce) {
    EXPECT_EQ(grant("https://setup-page.example/"), "");
    const std::string setup = "vindora://localhost/setup.html";
    // Three local ways now lead to notify: two of the static grant, one of the run-time grant.
    EXPECT_EQ(entries("plugin:notification|notify"), 4u);
    EXPECT_EQ(call(main_window, setup, "plugin:notification|notify", {{"options", {{"title", "Einmal"}}}}), "ok");
    EXPECT_EQ(shown(), std::vector<std::string>{"Einmal"});
    EXPECT_EQ(call(main_window, setup, "get_client_info"), "ok");
    EXPECT_EQ(call(main_window, setup, "plugin:store|get"), "Command plugin:store|get is not available in this program");
    EXPECT_EQ(call(main_window, setup, "plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
    EXPECT_EQ(call(other_window, setup, "plugin:notification|notify"),
              "Command plugin:notification|notify not allowed by ACL");
}

TEST_F(GrantTest, GrantingAnOriginTwiceAddsOneCapabilityAndPrintsNothing) {
    auto before = entries("plugin:notification|notify");
    EXPECT_EQ(grant("https://twice.example/"), "");
    EXPECT_EQ(grant("https://twice.example/other/path"), "");
    EXPECT_EQ(grant("HTTPS://TWICE.example:443"), "");
    EXPECT_EQ(entries("plugin:notification|notify"), before + 2);
    EXPECT_TRUE(granted_once("https://twice.example"));
}

TEST_F(GrantTest, AChangedAddressLeavesBothOriginsTheirRights) {
    EXPECT_EQ(grant("https://first.example/"), "");
    EXPECT_EQ(grant("http://192.168.0.10:3000"), "");
    const std::string notify = "plugin:notification|notify";
    EXPECT_EQ(call(main_window, "https://first.example/x", notify, {{"options", {{"title", "1"}}}}), "ok");
    EXPECT_EQ(call(main_window, "http://192.168.0.10:3000/x", notify, {{"options", {{"title", "2"}}}}), "ok");
    EXPECT_EQ(call(main_window, "http://192.168.0.10:3001/x", notify, {{"options", {{"title", "3"}}}}),
              "Command plugin:notification|notify not allowed by ACL");
    // Each display is a task of its own, so the two may end in either order.
    EXPECT_THAT(shown(), ::testing::UnorderedElementsAre("1", "2"));
}

TEST_F(GrantTest, AnAddressThatDoesNotParsePrintsTheLineAndGrantsNothing) {
    auto before = config::command_authority()->allowed_commands();
    for (const char* address : {"zwei Wörter", "", "ftp://host/", "host:8080", "https://"}) {
        EXPECT_EQ(grant(address), kPatternLine) << address;
    }
    auto* authority = dynamic_cast<shell::CommandAuthority*>(app->handle().context().authority.get());
    ASSERT_NE(authority, nullptr);
    EXPECT_EQ(authority->allowed_commands().size(), before.size());
    EXPECT_EQ(entries("plugin:notification|notify"), 2u);
}

// Refuses the first capability, then passes every call to the real one.
class RefusingOnce final : public shell::Authority {
public:
    base::Result<shell::Grant> check(const shell::CallOrigin& origin, std::string_view command) const override {
        return real->check(origin, command);
    }
    base::Result<void> add_runtime_capability(const shell::Capability& capability) override {
        if (refusals-- > 0) return base::make_error("the tables are closed");
        return real->add_runtime_capability(capability);
    }
    std::shared_ptr<shell::CommandAuthority> real = config::command_authority();
    int refusals = 1;
};

TEST_F(GrantTest, ARefusedCapabilityPrintsTheShellsErrorAndIsTriedAgainLater) {
    auto authority = std::make_shared<RefusingOnce>();
    app.reset();
    start(authority);
    EXPECT_EQ(grant("https://refused.example/"), "Benachrichtigungen: Berechtigung nicht erteilt: the tables are closed\n");
    EXPECT_FALSE(granted_once("https://refused.example"));
    EXPECT_EQ(call(main_window, "https://refused.example/", "plugin:notification|request_permission"),
              "Command plugin:notification|request_permission not allowed by ACL");
    EXPECT_EQ(grant("https://refused.example/"), "");
    EXPECT_TRUE(granted_once("https://refused.example"));
    EXPECT_EQ(call(main_window, "https://refused.example/", "plugin:notification|request_permission"), "ok");
}

TEST_F(GrantTest, AListLeftLockedByAFailedHolderIsUsedUnchanged) {
    EXPECT_EQ(grant("https://before-poison.example/"), "");
    try {
        auto origins = granted_notification_origins().lock();
        throw std::runtime_error("the holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(granted_notification_origins().is_poisoned());
    EXPECT_EQ(grant("https://after-poison.example/"), "");
    EXPECT_EQ(grant("https://before-poison.example/"), "");
    EXPECT_TRUE(granted_once("https://before-poison.example"));
    EXPECT_TRUE(granted_once("https://after-poison.example"));
    EXPECT_EQ(call(main_window, "https://after-poison.example/", "plugin:notification|is_permission_granted"), "ok");
}

}  // namespace
}  // namespace vindora::core
