// The toast document and the toast identity, as text.

#include <gtest/gtest.h>

#include "facilities/notification/toast_document.hpp"
#include "facilities/notification/toast_identity.hpp"

namespace vindora::facilities::notification {
namespace {

// The title goes into text 1, text 2 stays empty and the body goes into text 3. Version 10 gives
// ToastGeneric, no sound gives the silent audio element, and the duration is short.
TEST(ToastDocument, HoldsTitleAnEmptyLineAndTheBodyWithEntitiesSilentAndShort) {
    EXPECT_EQ(toast_document({"Vindora-Update", "Version 2.0 & Fehlerbehebungen", std::nullopt}, 10),
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
              "<text id=\"1\">Vindora-Update</text><text id=\"2\"></text>"
              "<text id=\"3\">Version 2.0 &amp; Fehlerbehebungen</text></binding></visual>"
              "<audio silent=\"true\" /></toast>");
}

TEST(ToastDocument, EscapesTheFiveXmlCharactersInTitleAndBody) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"<b>", "&lt;b&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"it's \"quoted\"", "it&apos;s &quot;quoted&quot;"},
        {"&amp;", "&amp;amp;"},
        {"Größe – 5 € …", "Größe – 5 € …"},
        {"", ""},
    };
    // Escaping is applied to text that already holds an entity as well, so &amp; becomes
    // &amp;amp;. Non-ASCII text and the empty string pass unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(escape_xml(c.text), c.escaped) << c.text;
        auto document = toast_document({c.text, c.text, std::nullopt}, 10);
        // Title and body are escaped alike.
        EXPECT_NE(document.find(std::string("<text id=\"1\">") + c.escaped + "</text>"), std::string::npos) << document;
        EXPECT_NE(document.find(std::string("<text id=\"3\">") + c.escaped + "</text>"), std::string::npos) << document;
    }
}

TEST(ToastDocument, PicksTheBindingTemplateByTheWindowsMajorVersion) {
    struct Case {
        int version;
        const char* binding;
    } cases[] = {{10, "ToastGeneric"}, {7, "ToastGeneric"}, {6, "ToastText04"}, {0, "ToastText04"}};
    // The boundary lies between 6 and 7: 7 and above give ToastGeneric, 6 and below give
    // ToastText04.
    for (const auto& c : cases) {
        auto document = toast_document({"T", "B", std::nullopt}, c.version);
        EXPECT_NE(document.find(std::string("<binding template=\"") + c.binding + "\">"), std::string::npos)
            << c.version << ": " << document;
    }
}

// Names are matched exactly and case-sensitively. Default yields no audio element at all. Alarm
// and Call are looping sounds, and the cases accept them bare or with a suffix from 2 to 10.
TEST(ToastDocument, GivesEachSoundNameItsAudioElement) {
    const std::string silent = "<audio silent=\"true\" />";
    struct Case {
        std::optional<std::string> sound;
        std::string audio;
    } cases[] = {
        {std::nullopt, silent},
        {"Default", ""},
        {"IM", "<audio src=\"ms-winsoundevent:Notification.IM\" />"},
        {"Mail", "<audio src=\"ms-winsoundevent:Notification.Mail\" />"},
        {"Reminder", "<audio src=\"ms-winsoundevent:Notification.Reminder\" />"},
        {"SMS", "<audio src=\"ms-winsoundevent:Notification.SMS\" />"},
        {"Alarm", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm\" />"},
        {"Alarm2", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm2\" />"},
        {"Alarm10", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm10\" />"},
        {"Call", "<audio src=\"ms-winsoundevent:Notification.Looping.Call\" />"},
        {"Call7", "<audio src=\"ms-winsoundevent:Notification.Looping.Call7\" />"},
        {"Call10", "<audio src=\"ms-winsoundevent:Notification.Looping.Call10\" />"},
        // Anything else is silent, and nothing of the name reaches the document.
        {"Alarm1", silent},
        {"Alarm11", silent},
        {"Call02", silent},
        {"mail", silent},
        {"", silent},
        {"Mail\" loop=\"true", silent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toast_audio(c.sound), c.audio) << c.sound.value_or("(none)");
        auto document = toast_document({"T", "B", c.sound}, 10);
        // Takes what follows the nine-character </visual> and expects exactly the audio element
        // and then </toast>, so audio is the document's last element.
        EXPECT_EQ(document.substr(document.find("</visual>") + 9), c.audio + "</toast>");
    }
}

// The development identity is used only when the executable sits directly in a folder named
// release or debug under one named target. Either separator works and doubled separators are
// tolerated; the match is case-sensitive. Every other path, including an empty one, gives the
// identifier passed in.
TEST(ToastIdentity, IsTheApplicationIdentifierOutsideADevelopmentBuildFolder) {
    const std::string dev(kDevelopmentToastIdentity);
    struct Case {
        const char* executable;
        std::string identity;
    } cases[] = {
        {"C:\\Program Files\\Vindora\\Vindora.exe", "app.vindora.desktop"},
        {"C:\\src\\vindora\\target\\release\\vindora-desktop.exe", dev},
        {"C:\\src\\vindora\\target\\debug\\vindora-desktop.exe", dev},
        {"/home/dev/vindora/target/release/vindora-desktop", dev},
        {"target\\debug\\app.exe", dev},
        {"C:\\src\\target\\\\release\\\\app.exe", dev},
        {"C:\\src\\target\\Release\\app.exe", "app.vindora.desktop"},
        {"C:\\src\\mytarget\\release\\app.exe", "app.vindora.desktop"},
        {"C:\\src\\target\\release\\bin\\app.exe", "app.vindora.desktop"},
        {"C:\\src\\release\\app.exe", "app.vindora.desktop"},
        {"C:\\target\\profile\\app.exe", "app.vindora.desktop"},
        {"app.exe", "app.vindora.desktop"},
        {"", "app.vindora.desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(toast_identity(c.executable, "app.vindora.desktop"), c.identity) << c.executable;
}

}  // namespace
}  // namespace vindora::facilities::notification
