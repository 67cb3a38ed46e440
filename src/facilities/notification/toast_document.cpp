/*
 * Produces toast XML text. escape_xml replaces the five XML special characters, and toast_audio
 * maps a sound name to an audio element. toast_document wraps the escaped title and body in a
 * visual binding, picks its template from the Windows major version and appends the audio.
 */
#include "facilities/notification/toast_document.hpp"

#include <array>

namespace vindora::facilities::notification {
namespace {

// The names played under the Notification prefix, matched exactly, case counted.
constexpr std::array<std::string_view, 4> kSounds = {"IM", "Mail", "Reminder", "SMS"};

// "Alarm", "Alarm2" … "Alarm10"; the same for "Call".
bool is_looping_sound(std::string_view name) {
    for (std::string_view base : {std::string_view("Alarm"), std::string_view("Call")}) {
        if (!name.starts_with(base)) continue;
        auto number = name.substr(base.size());
        // A bare "Alarm" or "Call" counts. Otherwise the suffix must equal the text of a number
        // from 2 to 10, so "Alarm1", "Alarm02" and "Alarm11" are refused.
        if (number.empty()) return true;
        for (int n = 2; n <= 10; ++n) {
            if (number == std::to_string(n)) return true;
        }
    }
    return false;
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string toast_audio(const std::optional<std::string>& sound) {
    constexpr std::string_view silent = "<audio silent=\"true\" />";
    if (!sound) return std::string(silent);
    // The empty string means no audio element at all.
    if (*sound == "Default") return "";
    for (auto name : kSounds) {
        if (*sound == name) return "<audio src=\"ms-winsoundevent:Notification." + *sound + "\" />";
    }
    // For example, "Alarm3" gives src "ms-winsoundevent:Notification.Looping.Alarm3".
    if (is_looping_sound(*sound)) return "<audio src=\"ms-winsoundevent:Notification.Looping." + *sound + "\" />";
    return std::string(silent);
}

std::string toast_document(const ToastContent& content, int windows_major_version) {
    // Major version 6 takes ToastText04; 10 takes ToastGeneric.
    const char* binding = windows_major_version > 6 ? "ToastGeneric" : "ToastText04";
    std::string xml = "<toast duration=\"short\"><visual><binding template=\"";
    xml += binding;
    xml += "\"><text id=\"1\">" + escape_xml(content.title) + "</text><text id=\"2\"></text><text id=\"3\">" +
           escape_xml(content.body) + "</text></binding></visual>";
    xml += toast_audio(content.sound);
    xml += "</toast>";
    return xml;
}

}  // namespace vindora::facilities::notification
