#pragma once
// What the tray's hidden window agrees with the system's notification area:
// its window class, the callback message and the icon's number. The shell
// sends the callback message with NOTIFYICON_VERSION_4's layout: the mouse
// message or notification in the low word of lParam, the anchor point in
// wParam.

#include <cstdint>
#include <string>

namespace vindora::platform::win32 {

inline constexpr const wchar_t* kTrayWindowClass = L"vindora-tray-window";
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8000 + 0x54;  // WM_APP + 0x54
inline constexpr std::uint32_t kTrayIconNumber = 1;

// The tooltip as its fixed field holds it: cut to the field's size, never
// inside a surrogate pair.
std::wstring tooltip_text(const std::string& text);

// A menu entry's text as the menu shows it literally: "&" doubled (it marks
// mnemonics), a tab shown as a space (it starts the accelerator column).
std::wstring menu_text(const std::string& text);

}  // namespace vindora::platform::win32
