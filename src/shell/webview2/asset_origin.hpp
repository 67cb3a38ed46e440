#pragma once
// The program's own pages on Windows: an https host under .localhost whose
// every request the engine answers itself, from memory.

#include <optional>
#include <string>

#include "shell/backend.hpp"

namespace vindora::shell::webview2 {

inline constexpr const char* kAssetOrigin = "https://vindora.localhost";
inline constexpr const char* kAssetHost = "vindora.localhost";

// Any address on the asset host, whatever its scheme or port: none of them may
// reach the network.
bool on_asset_host(const std::string& uri);

// The asset's path of an address on the asset origin (https, default port),
// its escapes decoded; none for any other address, or one whose escapes would
// name something other than they seem (an escaped "/" or NUL).
std::optional<std::string> asset_path(const std::string& uri);

// The two addresses are the same page (the runtime writes "https://host" as
// "https://host/").
bool same_page(const std::string& a, const std::string& b);

// The response's header lines, CRLF-separated, with its content type unless
// a header of its own gives one.
std::string response_headers(const AssetResponse& response);

// The status line's reason for a status.
const char* reason_phrase(int status);

}  // namespace vindora::shell::webview2
