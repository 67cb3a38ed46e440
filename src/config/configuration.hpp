#pragma once
// The program's compiled-in configuration: identity, page policy, build and
// bundle settings and the settings of the updater facility.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/context.hpp"

namespace vindora::config {

inline constexpr std::string_view kProductName = "Vindora";
inline constexpr std::string_view kIdentifier = "app.vindora.desktop";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420";
inline constexpr std::string_view kFrontendDist = "../src";

std::vector<std::string> bundle_icons();

// The public key that verifies update packages: base64 of a minisign
// public-key file, set by the build.
std::string_view updater_pubkey();

// Facility settings as JSON text: only `updater`, with `pubkey` and
// `windows.installMode`. No endpoints: each check brings its own.
std::string facility_settings_json();


// Steps 1 to 5 of building the context. Stops the program when the compiled-in
// development server address does not parse.
shell::Config build_configuration();

}  // namespace vindora::config
