#pragma once
// The one wording of an operating-system error: "{system text} (os error {N})".

#include <string>
#include <system_error>

namespace vindora::base {

std::string os_error_text(const std::error_code& error);

// For an errno or Win32 error number as the system reports it.
inline std::string os_error_text(int code) { return os_error_text(std::error_code(code, std::system_category())); }

}  // namespace vindora::base
