#pragma once
// The server address: its one validation, how it is stored and read back, and
// how it becomes the address the main window loads.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/url.hpp"
#include "shell/app.hpp"

namespace vindora::core {

inline constexpr std::string_view kSettingsFile = "config.json";
inline constexpr std::string_view kServerUrlKey = "server_url";

// Valid: the URL parser accepts the text as an absolute URL and its scheme is
// http or https. The text is used as received; the parser itself ignores
// surrounding spaces.
base::Result<base::url::Url> parse_server_address(std::string_view text);

// The URL's text when the new-window handler may open it in the browser.
std::optional<std::string> external_link_url(const base::url::Url& url);

// The stored address when it is a non-empty JSON string; never fails.
std::optional<std::string> load_server_url(const shell::ApplicationHandle& app);

// Validates text and stores its serialization under server_url, saving the
// file at once. Answers the parsed address, or the validation's or the
// store's error text. The value stays in memory when only the save fails.
base::Result<base::url::Url> store_server_address(const shell::ApplicationHandle& app, std::string_view text);

// A copy with desktop, dv, dc and dos appended to the query.
base::url::Url with_client_params(const base::url::Url& url);
// The same with the given build revision (trimmed of white space) as dc.
base::url::Url with_client_params(const base::url::Url& url, std::string_view revision);

}  // namespace vindora::core
