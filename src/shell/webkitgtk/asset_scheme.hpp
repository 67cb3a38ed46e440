#pragma once
// The embedded-asset origin: a URI scheme of the web context whose requests
// the asset handler answers.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/backend.hpp"

namespace vindora::shell::webkitgtk {

inline constexpr const char* kAssetScheme = "vindora";
inline constexpr const char* kAssetHost = "localhost";

// The path the handler is asked for ("/setup.html"): percent escapes decoded,
// query and fragment dropped. Empty when the address is not on the asset origin.
std::optional<std::string> asset_path(const std::string& uri);

// Whether the address is of the asset scheme, whatever its host.
bool is_asset_scheme(const char* uri);

// Registers the scheme on context, secure and CORS-enabled, and displayed
// only by pages of the scheme itself: a page of another origin cannot
// navigate, redirect, submit a form, frame or open a window to it. handler
// must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetHandler* handler);

}  // namespace vindora::shell::webkitgtk
