#pragma once
// The toast document: the XML text from which Windows shows a notification.

#include <optional>
#include <string>
#include <string_view>

namespace vindora::facilities::notification {

struct ToastContent {
    std::string title;
    std::string body;
    std::optional<std::string> sound;  // a page's sound name; the program's own have none
};

// A short toast with the title in text 1, text 2 empty and the body in text 3;
// template ToastGeneric when the Windows major version is above 6, else
// ToastText04. No sound gives a silent audio element; see toast_audio.
std::string toast_document(const ToastContent& content, int windows_major_version);

// The audio element for a sound name: none for "Default" (Windows plays its
// default sound), the system's sound for "IM", "Mail", "Reminder", "SMS",
// "Alarm", "Alarm2" to "Alarm10", "Call" and "Call2" to "Call10" (the looping
// ones played once), a silent one for no name or any other name.
std::string toast_audio(const std::optional<std::string>& sound);

// Less-than, greater-than, ampersand, apostrophe and quotation mark as entity
// references.
std::string escape_xml(std::string_view text);

}  // namespace vindora::facilities::notification
