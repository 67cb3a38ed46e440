#pragma once
// The text of a Win32 error code, in the form every file and start failure uses.

#include <cstdint>
#include <string>

namespace vindora::platform::win32 {

// "{the system's message} (os error {code})".
std::string os_error_text(std::uint32_t code);

}  // namespace vindora::platform::win32
