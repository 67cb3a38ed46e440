// A server's page in window main of the assembled program, with the real web
// view: after the grant to its origin it shows desktop notifications through
// the desktop's notification service; a page of another origin shows none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "core/notification_grant.hpp"
#include "desktop_app.hpp"
#include "shell/webkitgtk/test_support.hpp"
#include "support/session_bus.hpp"

namespace vindora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::scratch;

std::size_t shown_toplevels() {
    std::size_t count = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++count;
    }
    g_list_free(all);
    return count;
}

class ServerNotifications : public test::DesktopApp {
protected:
    // Loads url in window main and answers Notification.permission once the page is there.
    std::string open_page(const std::string& url) {
        auto window = handle().get_webview_window("main");
        EXPECT_TRUE(window.has_value());
        if (!window) return "";
        auto navigated = window->navigate(url);
        EXPECT_TRUE(navigated.ok()) << navigated.message();
        return wait_for("location.href === '" + url +
                        "' && document.readyState === 'complete' ? Notification.permission : null");
    }

    // Sends a notification, then asks for permission: the answer to the
    // second call comes after the host has taken the first.
    std::string notify_then_request(const std::string& title, const std::string& body) {
        auto sent = evaluate("window.answer = null; new Notification('" + title + "', {body: '" + body +
                             "'}); Notification.requestPermission().then("
                             "a => { window.answer = 'answer: ' + a; }, e => { window.answer = 'error: ' + e; });"
                             "'sent'");
        EXPECT_EQ(sent.value_or(""), "sent");
        return wait_for("window.answer");
    }
};

TEST_F(ServerNotifications, AGrantedServerPageNotifiesWithoutADialogAndAnotherOriginCannot) {
    ASSERT_TRUE(test::bus.started());
    test_support::NotificationService service;
    ASSERT_TRUE(service.ready());
    fs::path site = scratch.root / "site";
    fs::create_directories(site);
    std::ofstream(site / "notify.html") << "<!doctype html><meta charset=\"utf-8\"><title>Server</title><p>Server";
    test::FileServer server(site);
    test::FileServer other(site);
    ASSERT_GT(server.port(), 0);
    ASSERT_GT(other.port(), 0);
    ASSERT_TRUE(run_until([&] { return main_view() != nullptr; })) << "no window main";

    ::testing::internal::CaptureStderr();
    core::grant_server_notifications(handle(), server.url("/"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Another origin: the same page, but nothing of the grant.
    EXPECT_EQ(open_page(other.url("/notify.html")), "denied");
    EXPECT_EQ(notify_then_request("Fremd", "nicht zeigen"),
              "error: Command plugin:notification|request_permission not allowed by ACL");
    EXPECT_EQ(evaluate("Notification.permission").value_or(""), "denied");

    // The granted origin.
    EXPECT_EQ(open_page(server.url("/notify.html")), "denied");
    EXPECT_EQ(notify_then_request("Neue Nachricht", "Anna hat geschrieben"), "answer: granted");
    EXPECT_EQ(evaluate("Notification.permission").value_or(""), "granted");
    EXPECT_EQ(shown_toplevels(), 1u) << "a dialog appeared";

    ASSERT_TRUE(run_until([&] { return !service.received().empty(); })) << "no notification reached the service";
    ASSERT_TRUE(handle().runtime().wait_idle(10s));
    auto received = service.received();
    ASSERT_EQ(received.size(), 1u) << "the other origin's notification was shown too";
    EXPECT_EQ(received[0]["app_name"], "Vindora");
    EXPECT_EQ(received[0]["summary"], "Neue Nachricht");
    EXPECT_EQ(received[0]["body"], "Anna hat geschrieben");
}

}  // namespace
}  // namespace vindora
