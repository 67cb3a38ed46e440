#pragma once
// The identity (application user model identity) under which Windows shows
// the program's toasts.

#include <string>
#include <string_view>

namespace vindora::facilities::notification {

// A development build runs from a folder that Windows has no registration
// for; its toasts borrow the identity of the system's PowerShell.
inline constexpr std::string_view kDevelopmentToastIdentity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The application identifier, or the development identity when the folder of
// the executable ends with a folder "target" followed by "debug" or
// "release". Either separator counts: "\" and "/".
std::string toast_identity(std::string_view executable_path, std::string_view application_identifier);

}  // namespace vindora::facilities::notification
