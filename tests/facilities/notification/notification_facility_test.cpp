// The notification facility's page commands and show_notification, on the
// fake engine with a display that records what it is handed.

#include "facilities/notification/notification_facility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "facilities/notification/toast_document.hpp"
#include "facilities/notification/toast_identity.hpp"
#include "platform/executable_path.hpp"
#include "platform/notifications.hpp"
#include "shell/builder.hpp"
#include "shell/command_authority.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"

namespace vindora::facilities::notification {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using shell::Json;

// Stands in for the desktop notification display. Every notification is recorded before fail is
// consulted, so a failing display still appears in shown.
struct Recorder {
    // Guards shown, because the display may run on the application's runtime while the test reads
    // it through taken.
    std::mutex mutex;
    std::vector<platform::DesktopNotification> shown;
    bool fail = false;

    Display display() {
        return [this](const platform::DesktopNotification& n) -> base::Result<void> {
            std::lock_guard lock(mutex);
            shown.push_back(n);
            if (fail) return base::make_error("the service is gone");
            return base::success();
        };
    }
    // Hands out a copy under the lock, so the caller never reads shown while the display appends
    // to it.
    std::vector<platform::DesktopNotification> taken() {
        std::lock_guard lock(mutex);
        return shown;
    }
};

// Window main's local pages may call every notification command.
std::shared_ptr<shell::CommandAuthority> notification_authority() {
    // Builds a manifest named notification with one allow-<command> permission per command, each
    // naming only its command. Window main gets all of them as notification:allow-... . show is
    // granted too, although the facility does not provide it;
    // AnAllowedCommandItDoesNotTakeIsNotAvailable relies on this.
    shell::PermissionManifest manifest;
    manifest.name = "notification";
    for (const char* command : {"notify", "request_permission", "is_permission_granted", "show"}) {
        std::string id = std::string("allow-") + command;
        manifest.permissions.emplace(id, shell::Permission{id, {command}, {}, {}});
    }
    auto authority = std::make_shared<shell::CommandAuthority>(std::vector<shell::PermissionManifest>{manifest}, false);
    shell::Capability grant;
    grant.identifier = "test";
    grant.windows = {"main"};
    for (const auto& [id, permission] : manifest.permissions) grant.permissions.push_back("notification:" + id);
    // Runs inside a helper, so a refused capability is recorded as a failure without stopping the
    // fixture.
    EXPECT_TRUE(authority->add_capability(grant).ok());
    return authority;
}

struct NotificationFacilityTest : ::testing::Test {
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    shell::fake::FakeWindow* window = nullptr;
    Recorder recorder;

    void SetUp() override {
        shell::Builder builder;
        // The facility receives the recorder's display, so everything it shows lands in
        // recorder.shown.
        builder.facility(std::make_unique<NotificationFacility>(recorder.display()));
        auto context = shell::testing::test_context();
        context.authority = notification_authority();
        auto built = builder.build(std::move(context), backend, trays);
        ASSERT_TRUE(built.ok()) << built.message();
        app.emplace(std::move(built).value());
        ASSERT_TRUE(app->handle().build_window({.label = "main", .page = "setup.html"}).ok());
        window = backend.window("main");
    }

    std::shared_ptr<shell::fake::PageAnswer> call(const std::string& command, Json args = Json::object()) {
        auto answer = window->invoke("plugin:notification|" + command, std::move(args));
        // Drives the fake backend until the page has its answer; a timeout is recorded as a
        // failure and the answer is returned as it is.
        EXPECT_TRUE(backend.run_until([&] { return answer->answered; }));
        return answer;
    }

    std::vector<platform::DesktopNotification> displayed() {
        // Notifications reach the display apart from the command's answer, so the runtime must go
        // idle before the recorder is read. Five seconds bound the wait.
        EXPECT_TRUE(app->handle().runtime().wait_idle(5s));
        return recorder.taken();
    }
};

TEST_F(NotificationFacilityTest, PermissionIsGrantedWithoutAskingAnybody) {
    auto request = call("request_permission");
    auto granted = call("is_permission_granted");
    EXPECT_TRUE(request->ok);
    EXPECT_EQ(request->value, "granted");
    EXPECT_TRUE(granted->ok);
    EXPECT_EQ(granted->value, true);
    // Asking for permission shows nothing.
    EXPECT_TRUE(displayed().empty());
}

TEST_F(NotificationFacilityTest, NotifyShowsThePagesTitleBodyAndSoundOnce) {
    // The options also carry icon, silent and id, which none of the checks below look at.
    auto answer = call("notify", {{"options", {{"title", "Neue Nachricht"},
                                               {"body", "Von Anna & Ben"},
                                               {"sound", "Mail"},
                                               {"icon", "x.png"},
                                               {"silent", false},
                                               {"id", 7}}}});
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, nullptr);
    auto shown = displayed();
    ASSERT_EQ(shown.size(), 1u);
    // The app name shown is the product name from the test context.
    EXPECT_EQ(shown[0].app_name, "Vindora");
    EXPECT_EQ(shown[0].title, "Neue Nachricht");
    EXPECT_EQ(shown[0].body, "Von Anna & Ben");
    auto executable = platform::executable_path();
    ASSERT_TRUE(executable.ok()) << executable.message();
    // The identity comes from the running executable and the package identifier, as toast_identity
    // computes it.
    EXPECT_EQ(shown[0].toast_identity, toast_identity(*executable, "app.vindora.test"));
    // The document is built from title, body and sound for the running system's notification
    // version.
    EXPECT_EQ(shown[0].toast_document, toast_document({"Neue Nachricht", "Von Anna & Ben", "Mail"},
                                                      platform::notification_system_version()));
}

TEST_F(NotificationFacilityTest, NotifyTakesMissingTextsAsTheProductNameAndAnEmptyBody) {
    // A missing or null title becomes the product name and a missing or null body becomes empty.
    // An explicit empty title stays empty.
    struct Case {
        Json options;
        std::string title;
        std::string body;
    } cases[] = {
        {Json::object(), "Vindora", ""},
        {{{"title", nullptr}, {"body", nullptr}}, "Vindora", ""},
        {{{"body", "Nur Text"}}, "Vindora", "Nur Text"},
        {{{"title", ""}}, "", ""},
    };
    for (const auto& c : cases) {
        // Cleared so each case sees only its own notification. The runtime is idle after the
        // previous displayed() call.
        recorder.shown.clear();
        auto answer = call("notify", {{"options", c.options}});
        EXPECT_TRUE(answer->ok) << c.options.dump();
        auto shown = displayed();
        ASSERT_EQ(shown.size(), 1u) << c.options.dump();
        EXPECT_EQ(shown[0].title, c.title) << c.options.dump();
        EXPECT_EQ(shown[0].body, c.body) << c.options.dump();
    }
}

TEST_F(NotificationFacilityTest, NotifyRefusesOptionsItCannotRead) {
    // Every refusal starts with this prefix naming the argument and the command.
    const std::string prefix = "invalid args `options` for command `plugin:notification|notify`: ";
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {Json::object(), prefix + "command plugin:notification|notify missing required key options"},
        {{{"options", "Titel"}}, prefix + "invalid type: expected a map of notification options"},
        {{{"options", {{"title", 5}}}}, prefix + "invalid type for title: expected a string"},
        {{{"options", {{"body", {{"text", "x"}}}}}}, prefix + "invalid type for body: expected a string"},
        {{{"options", {{"sound", true}}}}, prefix + "invalid type for sound: expected a string"},
    };
    // Each bad shape is refused with its own message, including a missing options key, a non-map
    // and a non-string field.
    for (const auto& c : cases) {
        auto answer = call("notify", c.args);
        EXPECT_FALSE(answer->ok) << c.args.dump();
        EXPECT_EQ(answer->value, c.error);
    }
    // None of the refused calls reached the display.
    EXPECT_TRUE(displayed().empty());
}

TEST_F(NotificationFacilityTest, ADisplayThatFailsIsDroppedAndTheCallStillAnswered) {
    // The display returns an error for each call, yet both calls are answered ok and both
    // notifications were still handed over.
    recorder.fail = true;
    auto first = call("notify", {{"options", {{"title", "A"}}}});
    auto second = call("notify", {{"options", {{"title", "B"}}}});
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(second->ok);
    EXPECT_EQ(displayed().size(), 2u);
}

TEST_F(NotificationFacilityTest, AnAllowedCommandItDoesNotTakeIsNotAvailable) {
    // Allowed by the authority but not provided by the facility, so the call is refused before any
    // display.
    auto answer = call("show", {{"options", {{"title", "A"}}}});
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "Command plugin:notification|show is not available in this program");
    EXPECT_TRUE(displayed().empty());
}

TEST_F(NotificationFacilityTest, ShowNotificationReturnsBeforeTheDisplayAndIsSilent) {
    // The display waits until the caller has its answer.
    std::mutex gate;
    // The test holds the gate, so the replaced display blocks until hold.unlock. shown can
    // therefore only be empty if show_notification returned first.
    std::unique_lock hold(gate);
    std::vector<platform::DesktopNotification> shown;
    // Replaces the display in the facility's state, so this lambda is used instead of the
    // recorder.
    app->handle().state<Notifications>().display = [&](const platform::DesktopNotification& n) {
        std::lock_guard wait(gate);
        shown.push_back(n);
        return base::success();
    };
    auto result = show_notification(app->handle(), "Vindora-Update", "Version 2.0 ist da & bereit.");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(shown.empty());
    hold.unlock();
    ASSERT_TRUE(app->handle().runtime().wait_idle(5s));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Vindora-Update");
    // The body is XML-escaped, and with no sound given the toast is silent.
    EXPECT_THAT(shown[0].toast_document, HasSubstr("<text id=\"3\">Version 2.0 ist da &amp; bereit.</text>"));
    EXPECT_THAT(shown[0].toast_document, HasSubstr("<audio silent=\"true\" />"));
}

}  // namespace
}  // namespace vindora::facilities::notification
