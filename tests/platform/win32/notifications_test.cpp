// Toast notifications through the Windows Runtime, as far as the system
// implements the notification classes (Wine 8 has none of them), and the toast
// document read back by the system's XML parser.

#include "platform/notifications.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include <windows.h>
#include <msxml2.h>

#include "facilities/notification/notification_facility.hpp"
#include "facilities/notification/toast_document.hpp"
#include "platform/win32/utf16.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"

namespace vindora::platform {
namespace {

using namespace std::chrono_literals;
using facilities::notification::toast_document;

// Each step the display names when it fails.
const char* const kSteps[] = {
    "RoInitialize",
    "activating Windows.Data.Xml.Dom.XmlDocument",
    "XmlDocument as IXmlDocumentIO",
    "XmlDocument.LoadXml",
    "XmlDocument as IXmlDocument",
    "activating Windows.UI.Notifications.ToastNotification",
    "ToastNotification.CreateToastNotification",
    "activating Windows.UI.Notifications.ToastNotificationManager",
    "ToastNotificationManager.CreateToastNotifier",
    "ToastNotifier.Show",
};

// The step a failure names; empty when it names none of them.
std::string failed_step(const std::string& message) {
    // The message must begin with the step name followed by " failed (HRESULT 0x"; rfind from
    // position 0 tests only for that prefix.
    for (const char* step : kSteps) {
        if (message.rfind(std::string(step) + " failed (HRESULT 0x", 0) == 0) return step;
    }
    // An empty result means the failure names none of the known steps, which the tests treat as a
    // failure in its own right.
    return "";
}

DesktopNotification toast(std::string document) {
    DesktopNotification n;
    n.app_name = "Vindora";
    n.title = "Vindora-Update";
    // The ampersand makes the body exercise escaping once it goes into XML.
    n.body = "Version 2.0 & mehr";
    n.toast_document = std::move(document);
    n.toast_identity = "app.vindora.desktop";
    return n;
}

TEST(Toasts, AreShownOrFailAtANamedStepWithoutHarm) {
    auto document = toast_document({"Vindora-Update", "Version 2.0 & mehr", std::nullopt}, 10);
    // Shown twice to prove that the first attempt, whether it succeeded or failed, leaves nothing
    // behind that breaks the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto shown = show_desktop_notification(toast(document));
        // Success is enough; where the system lacks the notification classes, only a failure
        // naming a known step is required.
        if (shown.ok()) continue;
        // Printed so a run shows at which step this system stops.
        std::cout << "toast not shown: " << shown.message() << "\n";
        EXPECT_NE(failed_step(shown.message()), "") << shown.message();
    }
}

TEST(Toasts, AMalformedDocumentFailsAtLoadXmlWhereTheSystemHasTheXmlClass) {
    // A bare ampersand makes the document malformed XML.
    auto shown = show_desktop_notification(toast("<toast><visual>&</toast>"));
    ASSERT_FALSE(shown.ok());
    auto step = failed_step(shown.message());
    ASSERT_NE(step, "") << shown.message();
    // Where the XML class cannot be activated, the failure comes before any parsing, so LoadXml
    // cannot be tested on this system.
    if (step == "activating Windows.Data.Xml.Dom.XmlDocument") {
        GTEST_SKIP() << "this system has no Windows.Data.Xml.Dom.XmlDocument: " << shown.message();
    }
    EXPECT_EQ(step, "XmlDocument.LoadXml");
    // A well-formed document may still fail at a later step, but not at LoadXml, which shows that
    // the earlier rejection came from the document itself.
    auto good = show_desktop_notification(toast(toast_document({"T", "B", "Mail"}, 10)));
    if (!good.ok()) {
        EXPECT_NE(failed_step(good.message()), "XmlDocument.LoadXml") << good.message();
    }
}

// Only checks that a positive version is found; the template choice itself is not observed here.
TEST(Toasts, PickTheirTemplateFromTheSystemsMajorVersion) { EXPECT_GT(notification_system_version(), 0); }

// The document as the system's XML parser reads it: the three texts come back
// as they were given.
TEST(ToastDocumentOnWindows, ReadsBackWithTheTextsAsTyped) {
    // COM must be initialised on this thread before the MSXML parser can be created;
    // CoUninitialize at the end balances it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    CLSID parser{};
    ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &parser)));
    IXMLDOMDocument* xml = nullptr;
    HRESULT hr = CoCreateInstance(parser, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                  reinterpret_cast<void**>(&xml));
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    // Both texts carry XML special characters and non-ASCII text, so escaping and encoding must
    // both round-trip.
    const std::string title = "<Titel> & 'Zitat' \"doppelt\"";
    const std::string body = "Größe – 5 € … a&b";
    auto document = toast_document({title, body, "Mail"}, 10);
    auto text = win32::to_utf16(document);
    // SysAllocStringLen copies the UTF-16 text with its explicit length.
    BSTR source = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = xml->loadXML(source, &loaded);
    SysFreeString(source);
    ASSERT_TRUE(SUCCEEDED(hr) && loaded == VARIANT_TRUE) << document;

    auto text_of = [&](const wchar_t* path) {
        IXMLDOMNode* node = nullptr;
        BSTR query = SysAllocString(path);
        HRESULT found = xml->selectSingleNode(query, &node);
        SysFreeString(query);
        // selectSingleNode returns S_FALSE when nothing matches, so only S_OK together with a node
        // counts as found.
        if (found != S_OK || !node) return std::string("<missing>");
        BSTR value = nullptr;
        node->get_text(&value);
        // A null BSTR reads as empty, and SysStringLen supplies the length, so the text is not cut
        // at an embedded NUL.
        auto out = win32::to_utf8(std::wstring(value ? value : L"", value ? SysStringLen(value) : 0));
        SysFreeString(value);
        node->Release();
        // to_utf8 yields an optional; text that cannot be converted becomes a marker that can
        // never equal the expected strings.
        return out.value_or("<not UTF-16>");
    };
    EXPECT_EQ(text_of(L"/toast/visual/binding/text[@id='1']"), title);
    EXPECT_EQ(text_of(L"/toast/visual/binding/text[@id='2']"), "");
    EXPECT_EQ(text_of(L"/toast/visual/binding/text[@id='3']"), body);
    EXPECT_EQ(text_of(L"/toast/@duration"), "short");
    // The third field passed to toast_document, "Mail", reappears as the sound source after
    // "Notification.".
    EXPECT_EQ(text_of(L"/toast/audio/@src"), "ms-winsoundevent:Notification.Mail");
    xml->Release();
    CoUninitialize();
}

// The notification facility with the system's display: the call answers at
// once, the display's failure stays inside its task, the runtime goes idle.
TEST(NotificationFacilityOnWindows, DropsAToastTheSystemCannotShow) {
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    shell::Builder builder;
    builder.facility(std::make_unique<facilities::notification::NotificationFacility>());
    // The facility runs on the fake backend and tray, so only the system's toast display is real
    // here.
    auto built = builder.build(shell::testing::test_context(), backend, trays);
    ASSERT_TRUE(built.ok()) << built.message();
    auto app = std::move(built).value();
    for (int i = 0; i < 3; ++i) {
        // Each call must succeed at once even where the system cannot show toasts, because the
        // display runs in a task that keeps its own failure.
        auto shown = facilities::notification::show_notification(app.handle(), "Vindora-Update", "Text & mehr");
        EXPECT_TRUE(shown.ok()) << shown.message();
    }
    // Waits up to 30 seconds for every display task to finish, which shows that a failing display
    // neither hangs nor leaves work pending.
    EXPECT_TRUE(app.handle().runtime().wait_idle(30s));
}

}  // namespace
}  // namespace vindora::platform
