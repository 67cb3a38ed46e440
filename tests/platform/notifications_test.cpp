// Desktop notifications through the freedesktop notification service, on a
// session bus of the test's own with the service played by a test program.

#include "platform/notifications.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/private_session.hpp"
#include "support/session_bus.hpp"

namespace vindora::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Before anything reaches the session bus.
const test::PrivateSessionBus bus;

// Only the title and body vary between tests; the app name is fixed, and the toast document and
// identity are filled in even though no check on the received record looks at them.
DesktopNotification notification(std::string title, std::string body) {
    DesktopNotification n;
    n.app_name = "Vindora";
    n.title = std::move(title);
    n.body = std::move(body);
    n.toast_document = "<toast/>";
    n.toast_identity = "app.vindora.test";
    return n;
}

TEST(DesktopNotifications, ReachTheServiceWithTitleAndBodyAndSilent) {
    ASSERT_TRUE(bus.started());
    // A service that reads markup gets the body escaped, so it shows the text as typed.
    struct Case {
        // The capability list the test service advertises. Adding "body-markup" switches the
        // expected body to its escaped form: "&" becomes "&amp;" and "<neu>" becomes
        // "&lt;neu&gt;". With plain "body" the text passes as typed, newline and umlaut included.
        std::vector<std::string> capabilities;
        std::string body;
        std::string received_body;
    } cases[] = {
        {{"body"}, "Version 2.0 & <neu>", "Version 2.0 & <neu>"},
        {{"body", "body-markup"}, "Version 2.0 & <neu>", "Version 2.0 &amp; &lt;neu&gt;"},
        {{"body"}, "Zeile 1\nZeile 2 – ü", "Zeile 1\nZeile 2 – ü"},
    };
    // Each case starts its own service, so received() holds only this case's notification and the
    // size check of 1 holds per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The false flag, unlike the true one in the timeout test, leaves the service answering.
        test_support::NotificationService service({c.capabilities, false});
        ASSERT_TRUE(service.ready());
        auto shown = show_desktop_notification(notification("Vindora-Update", c.body));
        ASSERT_TRUE(shown.ok()) << shown.message();
        auto received = service.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]["app_name"], "Vindora");
        EXPECT_EQ(received[0]["summary"], "Vindora-Update");
        EXPECT_EQ(received[0]["body"], c.received_body);
        // Every notification asks the service to stay silent through the suppress-sound hint and
        // offers no actions, so the actions list is empty.
        EXPECT_EQ(received[0]["hints"], (Json{{"suppress-sound", true}}));
        EXPECT_EQ(received[0]["actions"], Json::array());
    }
}

TEST(DesktopNotifications, TextThatIsNotUtf8StillArrives) {
    ASSERT_TRUE(bus.started());
    test_support::NotificationService service;
    ASSERT_TRUE(service.ready());
    // "\xff" is never valid UTF-8, and "\xc3" is a lead byte with no continuation. The test asks
    // only that the valid prefix arrives, leaving open whether the bad byte is replaced or
    // dropped.
    auto shown = show_desktop_notification(notification("Titel \xff", "Text \xc3"));
    ASSERT_TRUE(shown.ok()) << shown.message();
    auto received = service.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_THAT(received[0]["summary"].get<std::string>(), HasSubstr("Titel "));
    EXPECT_THAT(received[0]["body"].get<std::string>(), HasSubstr("Text "));
}

TEST(DesktopNotifications, NoServiceOrAServiceThatNeverAnswersIsAnErrorNotAWait) {
    ASSERT_TRUE(bus.started());
    {
        // No service is started yet, so nothing owns the notification name on the private bus. The
        // call fails instead of waiting, and its message names the service.
        auto shown = show_desktop_notification(notification("Titel", "Text"));
        ASSERT_FALSE(shown.ok());
        EXPECT_THAT(shown.message(), HasSubstr("org.freedesktop.Notifications"));
    }
    test_support::NotificationService hung({{"body"}, true});
    ASSERT_TRUE(hung.ready());
    // The 300 ms bound caps the wait on a service that takes the call but never replies. The error
    // must say "Timeout", and the hung service records nothing.
    auto shown = show_desktop_notification(notification("Titel", "Text"), 300ms);
    ASSERT_FALSE(shown.ok());
    EXPECT_THAT(shown.message(), HasSubstr("Timeout"));
    EXPECT_TRUE(hung.received().empty());
}

// Reports 0 on this system.
TEST(DesktopNotifications, HaveNoTemplateVersionOnThisSystem) { EXPECT_EQ(notification_system_version(), 0); }

}  // namespace
}  // namespace vindora::platform
